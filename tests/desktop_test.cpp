// Which desktop takes a job, from what the real session managers say of themselves (their
// introspection, saved from the programs by fixtures/sessionmanagers/capture.py), and what an error
// answer to a request means.
#include "platform/desktop/desktop.h"
#include "platform/end/replywait.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace platform;

namespace {

using Kind = DesktopChoice::Kind;

QString Fixture(const char* name)
{
    QFile file(QStringLiteral(KYD32_TEST_FIXTURES "/sessionmanagers/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "no fixture " << name;
    return QString::fromUtf8(file.readAll());
}

// A call as the tests write it: method(arguments), "logind" for none.
std::string Written(const DesktopChoice& choice)
{
    if (choice.kind == Kind::Logind)
        return "logind";
    if (choice.kind != Kind::Desktop)
        return choice.kind == Kind::Ask ? "ask" : "not running";
    QStringList args;
    for (const QVariant& a : choice.call->arguments)
        args << a.toString();
    return std::string(choice.desktop->service) + " " + choice.call->method + "(" +
           args.join(QStringLiteral(", ")).toStdString() + ")";
}

const char* const kGnomeName = "org.gnome.SessionManager";

} // namespace

TEST(DesktopTest, EachRealSessionManagerGetsItsOwnCallForEachJob)
{
    const char* const gnome[3] = {"org.gnome.SessionManager Shutdown()", "org.gnome.SessionManager Logout(1)",
                                  "org.gnome.SessionManager Reboot()"};
    const char* const mate[3] = {"org.gnome.SessionManager RequestShutdown()",
                                 "org.gnome.SessionManager Logout(1)",
                                 "org.gnome.SessionManager RequestReboot()"};
    const char* const xfce[3] = {"org.xfce.SessionManager Shutdown(false)",
                                 "org.xfce.SessionManager Logout(false, false)",
                                 "org.xfce.SessionManager Restart(false)"};
    // Its calls go to plasma-shutdown, which the bus starts on the first one.
    const char* const plasma[3] = {"org.kde.Shutdown logoutAndShutdown()", "org.kde.Shutdown logout()",
                                   "org.kde.Shutdown logoutAndReboot()"};
    const struct {
        const char* fixture;
        const char* name;         // that it owns
        const char* interface;    // that it was introspected for
        const char* const* calls; // by job: power off, log out, reboot
        bool answersAtTheEnd;     // its power-off and reboot calls
        const char* callee;       // the fixture of the service that takes the calls, when another one
    } cases[] = {
        {"gnome-session-43.xml", kGnomeName, "org.gnome.SessionManager", gnome, true, nullptr},
        // GetClients gone, CanShutdown a number: the calls stay.
        {"gnome-session-48.xml", kGnomeName, "org.gnome.SessionManager", gnome, true, nullptr},
        {"gnome-session-51.xml", kGnomeName, "org.gnome.SessionManager", gnome, true, nullptr},
        {"mate-session-1.26.xml", kGnomeName, "org.gnome.SessionManager", mate, false, nullptr},
        {"cinnamon-session-5.6.xml", kGnomeName, "org.gnome.SessionManager", mate, false, nullptr},
        {"cinnamon-session-6.4.xml", kGnomeName, "org.gnome.SessionManager", mate, false, nullptr},
        {"cinnamon-session-6.6.xml", kGnomeName, "org.gnome.SessionManager", mate, false, nullptr},
        {"xfce4-session-4.18.xml", "org.xfce.SessionManager", "org.xfce.Session.Manager", xfce, false,
         nullptr},
        // Its own Inhibit now, which kyd32 does not take for a sign of anything else.
        {"xfce4-session-4.20.xml", "org.xfce.SessionManager", "org.xfce.Session.Manager", xfce, false,
         nullptr},
        {"ksmserver-5.27.xml", "org.kde.ksmserver", "org.kde.KSMServerInterface", plasma, false,
         "plasma-shutdown-5.27.xml"},
        {"ksmserver-6.3.xml", "org.kde.ksmserver", "org.kde.KSMServerInterface", plasma, false,
         "plasma-shutdown-6.3.xml"},
        {"ksmserver-6.7.xml", "org.kde.ksmserver", "org.kde.KSMServerInterface", plasma, false,
         "plasma-shutdown-6.7.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QStringList offered = MethodsOf(Fixture(c.fixture), QLatin1String(c.interface));
        ASSERT_FALSE(offered.isEmpty());
        const DesktopsSeen seen{{QLatin1String(c.name), {true, offered, true}}};
        for (int job = 0; job < 3; ++job) {
            SCOPED_TRACE(job);
            const DesktopChoice choice = ChooseDesktop(job, seen);
            EXPECT_EQ(Written(choice), c.calls[job]);
            if (choice.kind != Kind::Desktop)
                continue;
            // A call made to the interface that was introspected is one that it offers; one made
            // to another service is one that that service offers.
            const QString interface = QLatin1String(choice.desktop->interface);
            if (interface == QLatin1String(c.interface)) {
                EXPECT_TRUE(offered.contains(QLatin1String(choice.call->method)));
            } else if (c.callee) {
                EXPECT_TRUE(
                    MethodsOf(Fixture(c.callee), interface).contains(QLatin1String(choice.call->method)))
                    << c.callee;
            }
            EXPECT_EQ(choice.call->answersAtTheEnd, job != 1 && c.answersAtTheEnd);
        }
    }
}

TEST(DesktopTest, AJobWaitsForWhatItsChoiceNeedsAndNothingElse)
{
    const QStringList gnome = MethodsOf(Fixture("gnome-session-43.xml"), QLatin1String(kGnomeName));
    const QStringList mate = MethodsOf(Fixture("mate-session-1.26.xml"), QLatin1String(kGnomeName));
    const QString gnomeName = QLatin1String(kGnomeName);
    const QString xfce = QStringLiteral("org.xfce.SessionManager");
    const struct {
        const char* name;
        DesktopsSeen seen;
        const char* calls[3]; // by job: power off, log out, reboot
    } cases[] = {
        {"no session manager", {}, {"logind", "logind", "logind"}},
        {"nobody owns the names",
         {{gnomeName, {false, {}, {}}}, {xfce, {false, {}, {}}}},
         {"logind", "logind", "logind"}},
        {"the bus has not said yet", {{gnomeName, {}}}, {"ask", "ask", "ask"}},
        // Log-out is the same call on GNOME, MATE and Cinnamon: it never waits for the introspection.
        {"its offers not known yet",
         {{gnomeName, {true, {}, true}}},
         {"ask", "org.gnome.SessionManager Logout(1)", "ask"}},
        {"not said whether its session runs", {{gnomeName, {true, mate, {}}}}, {"ask", "ask", "ask"}},
        {"its session not running yet",
         {{gnomeName, {true, gnome, false}}},
         {"not running", "not running", "not running"}},
        {"Xfce not idle yet", {{xfce, {true, {}, false}}}, {"not running", "not running", "not running"}},
        // An introspection that failed offers nothing: the rows that need an offer are passed.
        {"it offered nothing", {{gnomeName, {true, QStringList(), true}}}, {"logind", "logind", "logind"}},
        {"GNOME before Xfce",
         {{gnomeName, {true, gnome, true}}, {xfce, {true, {}, true}}},
         {"org.gnome.SessionManager Shutdown()", "org.gnome.SessionManager Logout(1)",
          "org.gnome.SessionManager Reboot()"}},
        {"Xfce when GNOME's name is free",
         {{gnomeName, {false, {}, {}}}, {xfce, {true, {}, true}}},
         {"org.xfce.SessionManager Shutdown(false)", "org.xfce.SessionManager Logout(false, false)",
          "org.xfce.SessionManager Restart(false)"}},
        {"LXQt has no power-off or reboot of its own",
         {{QStringLiteral("org.lxqt.session"), {true, {}, {}}}},
         {"logind", "org.lxqt.session logout()", "logind"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int job = 0; job < 3; ++job)
            EXPECT_EQ(Written(ChooseDesktop(job, c.seen)), c.calls[job]) << "job " << job;
    }
}

TEST(DesktopTest, OnlyTheDesktopsOwnCancelCountsAsAnEndCalledOff)
{
    using Outcome = RequestOutcome::Kind;
    // As GNOME's row names it.
    const QString gnomeName = QLatin1String(kGnomeName);
    const DesktopsSeen gnome{
        {gnomeName, {true, MethodsOf(Fixture("gnome-session-43.xml"), gnomeName), true}}};
    const QString gnomeCancelled = QLatin1String(ChooseDesktop(0, gnome).desktop->cancelled);
    const QString gioError =
        QStringLiteral("org.gtk.GDBus.UnmappedGError.Quark._g_2dio_2derror_2dquark.Code");
    const struct {
        const char* name;
        QString error;
        QString cancelled; // the error that the desktop's row names
        Outcome kind;
    } cases[] = {
        {"GIO's cancelled from GNOME", gioError + QLatin1String("19"), gnomeCancelled, Outcome::Cancelled},
        {"GIO's cancelled where the row names none", gioError + QLatin1String("19"), {}, Outcome::Failed},
        {"GIO's failed", gioError + QLatin1String("0"), gnomeCancelled, Outcome::Failed},
        {"GIO's timed out", gioError + QLatin1String("24"), gnomeCancelled, Outcome::Failed},
        {"GIO's cancelled of another number", gioError + QLatin1String("190"), gnomeCancelled,
         Outcome::Failed},
        {"not in the running phase", QStringLiteral("org.gnome.SessionManager.NotInRunning"), gnomeCancelled,
         Outcome::Failed},
        {"polkit's refusal", QStringLiteral("org.freedesktop.PolicyKit1.Error.NotAuthorized"), gnomeCancelled,
         Outcome::Refused},
        {"interaction needed", QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"),
         gnomeCancelled, Outcome::Refused},
        {"access denied", QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), gnomeCancelled,
         Outcome::Refused},
        {"no reply", QStringLiteral("org.freedesktop.DBus.Error.NoReply"), gnomeCancelled, Outcome::NoReply},
    };
    ASSERT_TRUE(gnomeCancelled.endsWith(QLatin1String("Code19")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RequestOutcome outcome = OutcomeOfError(c.error, QStringLiteral("words"), c.cancelled);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.detail, c.error + QStringLiteral(": words"));
    }
}
