// The armed job holding the end of the session back: when the window holds and lets go, and what
// the D-Bus inhibitor sends a session manager (a stand-in of org.gnome.SessionManager's Inhibit and
// Uninhibit on a private bus).
#include "form_fixture.h"
#include "platform/desktop/sessionstate.h"
#include "platform/session/inhibitor.h"
#include "session_manager_fake.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <csignal>
#include <functional>
#include <mutex>
#include <sys/prctl.h>

using namespace platform;

namespace {

// Checks the holding back from two sides. The form tests run TForm1 with a RecordingInhibitor and
// compare the reasons it was given while an armed job is stopped, changed, postponed or fired. The
// D-Bus test sends the calls of a DBusInhibitor to a FakeSessionManager and compares what arrived,
// once with no answer taken in before the steps and once with the first cookie already there.
const QString kExit = QStringLiteral("Выход из Windows в 17:00");

// A requester that notes what was held when the request was sent.
class HoldAtRequest : public ISessionEnd {
public:
    explicit HoldAtRequest(RecordingInhibitor& inhibitor) : inhibitor_(inhibitor) {}
    std::vector<QString> heldThen; // at each request, "" for nothing
    // The outcome callback is not called, so the form gets no answer to its request in these
    // cases.
    void Request(int, OnOutcome) override { heldThen.push_back(inhibitor_.reason.value_or(QString())); }

private:
    // A reference to the fixture's recorder: the test assigns a fresh value to that same object
    // for each case, and this keeps seeing the current one.
    RecordingInhibitor& inhibitor_;
};

} // namespace

// Each case arms the same job, does one thing and compares the whole sequence of reasons, in which
// an empty string stands for letting go. An extra release or a repeated hold therefore fails as
// well as a missing one.
TEST_F(Form1Test, TheArmedJobHoldsTheEndBackAsTheWarningNamesItUntilItStopsInAnyWay)
{
    HoldAtRequest requester(inhibitor);
    const struct {
        const char* name;
        std::function<void()> then; // after the job was armed at 16:50 for 17:00
        std::vector<QString> changes;
        std::vector<QString> heldAtRequest;
    } cases[] = {
        {"armed", [] {}, {kExit}, {}},
        {"Stop", [this] { form->Button2->Click(); }, {kExit, ""}, {}},
        {"another job", [this] { form->RG2->SetItemIndex(2); }, {kExit, ""}, {}},
        {"another time mode", [this] { form->RG1->SetItemIndex(1); }, {kExit, ""}, {}},
        {"the time typed anew", [this] { form->EditDT->SetText("17:05"); }, {kExit, ""}, {}},
        {"ten minutes later",
         [this] {
             // The ten minutes count from the job's 17:00 and not from the clock's 16:59, hence
             // 17:10:00. The old hold is let go before the new one is taken.
             clock.Set(16, 59, 0);
             form->PostponeJob();
         },
         {kExit, "", "Выход из Windows в 17:10:00"},
         {}},
        {"due after the clock jumped",
         [this] {
             // Three minutes past due after a reported gap, the job is not fired but moved to one
             // minute from now, 17:04:00. The reason changes directly, with no release in between.
             clock.Set(17, 3, 0);
             clockGap.next = true;
             form->Timer1Timer(nullptr);
         },
         {kExit, "Выход из Windows в 17:04:00"},
         {}},
        {"fires",
         [this] {
             // The hold must be gone by the time the request is sent, or the program would hold
             // back the very end it asks for; the empty entry in heldAtRequest checks this.
             clock.Set(17, 0, 0);
             form->Timer1Timer(nullptr);
         },
         {kExit, ""},
         {""}},
        {"fires after its question",
         [this] {
             form->CheckBox1->SetChecked(true);
             dialogs.Expect(Box::Confirm(QStringLiteral("Выполнить : \"Выход из Windows\" ?")));
             // Starts out as held, so that a question that never opens fails the check below.
             std::optional<QString> heldWhileAsked = kExit;
             dialogs.whileOpen = [&] { heldWhileAsked = inhibitor.reason; };
             clock.Set(17, 0, 0);
             form->Timer1Timer(nullptr);
             EXPECT_EQ(heldWhileAsked, std::nullopt);
             // The callback refers to the local variable above and must not outlive this step.
             dialogs.whileOpen = nullptr;
         },
         {kExit, ""},
         {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inhibitor = RecordingInhibitor();
        requester.heldThen.clear();
        clock.Set(16, 50, 0);
        app.SetTitle(QStringLiteral("Exit from Win-95"));
        form = std::make_unique<TForm1>(TForm1Services{clock, dialogs, requester, permission, format,
                                                       notification, clockGap, statusIcon, inhibitor},
                                        QStringList{});
        app.SetMainForm(form.get());
        form->ShowFirstTime();
        form->CheckBox1->SetChecked(false);
        Arm(0, "17:00", 0);
        c.then();
        EXPECT_EQ(inhibitor.changes, c.changes);
        EXPECT_EQ(requester.heldThen, c.heldAtRequest);
        dialogs.shown.clear();
    }
}

// The command line arms the job inside Make, yet no reason is given until the window was shown and
// a timer tick has followed. The list then has a single entry.
TEST_F(Form1Test, AJobFromTheCommandLineHoldsOnceTheWindowIsOnTheScreen)
{
    clock.Set(16, 50, 0);
    Make({"job=exit", "typedt=0", "dt=17:00"});
    EXPECT_EQ(status(), Status::Armed);
    EXPECT_TRUE(inhibitor.changes.empty());
    form->ShowFirstTime();
    clock.Set(16, 50, 1);
    form->Timer1Timer(nullptr);
    EXPECT_EQ(inhibitor.changes, std::vector<QString>{kExit});
}

using testing_bus::FakeSessionManager;
using testing_bus::Inhibit;
using testing_bus::kPatienceMs;
using testing_bus::PrivateBus;
using testing_bus::ServedManager;
using testing_bus::Uninhibit;

// Each list of steps runs twice, because a cookie can be released only once its number is known.
// The expected calls use 41 as the cookie of the first Inhibit.
TEST(DBusInhibitor, HoldsAsKyd32ForALogOutAndLetsGoOfEveryCookieEvenOneStillOnItsWay)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no dbus-daemon";
    const QString r1 = QStringLiteral("Выход из Windows в 17:00");
    const QString r2 = QStringLiteral("Выход из Windows в 17:10:00");
    using Calls = std::vector<FakeSessionManager::Call>;
    const struct {
        const char* name;
        std::function<void(DBusInhibitor&, FakeSessionManager&, SessionState&)>
            steps;      // no answer taken in between
        bool holdsThen; // once every answer is in
        Calls calls;    // every step before any answer has come
        Calls settled;  // the first hold's answer in before the other steps; none: the same
    } cases[] = {
        {"held",
         [&](DBusInhibitor& i, FakeSessionManager&, SessionState&) { i.Hold(r1); },
         true,
         {Inhibit(r1)},
         {}},
        {"let go",
         [&](DBusInhibitor& i, FakeSessionManager&, SessionState&) {
             i.Hold(r1);
             i.Hold(std::nullopt);
         },
         false,
         {Inhibit(r1), Uninhibit(41)},
         {}},
        {"the same reason again",
         [&](DBusInhibitor& i, FakeSessionManager&, SessionState&) {
             i.Hold(r1);
             i.Hold(r1);
         },
         true,
         {Inhibit(r1)},
         {}},
        {"another reason",
         [&](DBusInhibitor& i, FakeSessionManager&, SessionState&) {
             // With no answer in yet, the second hold goes out first and the old cookie is
             // released when it arrives. With the cookie already known, the release goes out
             // before the new hold.
             i.Hold(r1);
             i.Hold(r2);
         },
         true,
         {Inhibit(r1), Inhibit(r2), Uninhibit(41)},
         {Inhibit(r1), Uninhibit(41), Inhibit(r2)}},
        {"the end of the session: let go at once, and nothing held after",
         [&](DBusInhibitor& i, FakeSessionManager& m, SessionState&) {
             i.Hold(r1);
             i.EndOfSession();
             // Checked inside the step, without waiting: the release has to be sent by the time
             // EndOfSession returns, even if the cookie was still on its way.
             EXPECT_EQ(m.Calls(), (Calls{Inhibit(r1), Uninhibit(41)}));
             i.Hold(r2);
         },
         false,
         {Inhibit(r1), Uninhibit(41)},
         {}},
        {"the session runs again after its end: the hold wanted comes back",
         [&](DBusInhibitor& i, FakeSessionManager&, SessionState& session) {
             i.Hold(r1);
             i.EndOfSession();
             i.Hold(r2);
             // Only r2 comes back, the reason wanted last. It was given after the end and sent
             // nothing until now.
             session.Runs();
         },
         true,
         {Inhibit(r1), Uninhibit(41), Inhibit(r2)},
         {}},
    };
    for (const bool settle : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (settle ? ", the first cookie in" : ", before any answer"));
            const Calls& expected = settle && !c.settled.empty() ? c.settled : c.calls;
            ServedManager served(bus.Address());
            ASSERT_TRUE(served.Ready());
            FakeSessionManager& manager = served.manager;
            const auto ping = [&] { served.Ping(); };
            {
                // Declared before the inhibitor, which is given its address, so that it is
                // destroyed after it.
                SessionState session;
                DBusInhibitor inhibitor([] { return 7U; }, &session, QStringLiteral("client"));
                if (settle) {
                    // The steps begin with the same Hold(r1). Repeating a reason sends nothing, so
                    // the expected lists still have one Inhibit(r1).
                    inhibitor.Hold(r1);
                    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.Holds(); }, kPatienceMs));
                }
                c.steps(inhibitor, manager, session);
                // Every answer taken in, and whatever it brings sent: a cookie let go before it came
                // is let go once it comes.
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        ping();
                        return manager.Calls().size() >= expected.size();
                    },
                    kPatienceMs))
                    << manager.Calls().size();
                // The wait above ends as soon as enough calls are in. One more turn of the event
                // loop gives a surplus call the chance to show up in the exact comparison below.
                QTest::qWait(0);
                ping();
                EXPECT_EQ(inhibitor.Holds(), c.holdsThen);
                EXPECT_EQ(manager.Calls(), expected);
            }
        }
    }
}
