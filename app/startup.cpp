#include "app/startup.h"

#include "About/About.h"
#include "kyd1/kyd1.h"
#include "platform/awake/awake.h"
#include "platform/boxes/dialogs.h"
#include "platform/desktop/sessionstate.h"
#include "platform/end/holders.h"
#include "platform/end/permission.h"
#include "platform/end/sessionend.h"
#include "platform/glance/notification.h"
#include "platform/process/application.h"
#include "platform/process/display.h"
#include "platform/process/endsignals.h"
#include "platform/process/fontwarmup.h"
#include "platform/process/instancelock.h"
#include "platform/process/sessionbus.h"
#include "platform/session/endquestion.h"
#include "platform/session/inhibitor.h"
#include "platform/session/sessionclient.h"
#include "platform/session/sessionlink.h"
#include "platform/time/clock.h"
#include "platform/time/clockgap.h"
#include "platform/tray/statusicon.h"
#include "platform/window/accessibility.h"

#include <QApplication>
#include <QSessionManager>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace platform;

namespace {

// How long an end of the session that the desktop took on may take to come.
constexpr int kEndFollowsMs = 3 * 60 * 1000;

// The session manager's "die", like any quit request from outside, ends the program at once;
// the program itself ends its loop with exit(), which sends no such event.
class QuitAtOnce : public QObject {
public:
    explicit QuitAtOnce(std::function<void()> end) : end_(std::move(end)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit)
            end_();
        return false;
    }

private:
    std::function<void()> end_;
};

// For the broken session connection, which libICE reports to a plain function.
SessionState* theSession = nullptr;
std::function<void()> endTheProgram;

} // namespace

QString DefaultTitle(const QString& programPath)
{
    QString name = programPath.section(u'/', -1);
    name = name.section(u'.', 0, 0);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

int Kyd32Main(int argc, char** argv)
{
    KeepTypesForTheBusThread();
    PreventSessionBusAutolaunch();
    // The window is centred and may start minimised: both need X11, so prefer it (XWayland too).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    EndSignals::Catch();
    // Broken after the program's yes or once the session manager has gone, the X11 session
    // connection is the end of the session.
    HandleTheBrokenSessionLink(
        [] { return (theSession && theSession->SaidYes()) || SessionClient::SessionManagerLeft(); },
        [] {
            if (endTheProgram)
                endTheProgram();
        });
    FontConfigWarmUp fonts;

    // Read before Qt takes its own options out of argv.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString programPath = argc > 0 ? QString::fromLocal8Bit(argv[0]) : QStringLiteral("kyd32");

    const std::unique_ptr<QApplication> application = OpenDisplay(argc, argv);
    QApplication& qapp = *application;
    QApplication::setStyle(QStringLiteral("Windows"));
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("kyd32"));
    QApplication::setWindowIcon(QIcon(ProgramPicture()));
    // Ended from outside: a shown warning goes first, then the program ends at once, without the
    // close question. The kernel drops the instance lock.
    DBusNotification* warning = nullptr;
    DBusAwakeHold* awakeHold = nullptr;
    const auto endAtOnce = [&warning, &awakeHold] {
        if (warning)
            warning->Finish();
        if (awakeHold)
            awakeHold->EndNow();
        std::fflush(stdout);
        _exit(0);
    };
    endTheProgram = endAtOnce;
    InstallAccessibleRoles();
    QuitAtOnce quitAtOnce(endAtOnce);
    qapp.installEventFilter(&quitAtOnce);
    // The system ends the session (SIGTERM), the terminal goes (SIGHUP) or the user interrupts (SIGINT).
    const EndSignals endSignals(endAtOnce);

    QtDialogs dialogs;
    TApplication app(dialogs);
    app.SetTitle(DefaultTitle(programPath));

    fonts.Wait();

    // Tests give the lock's places a private root; no desktop sets this.
    FileInstanceLock lock(qEnvironmentVariable("KYD32_LOCK_DIR").toStdString());
    if (!lock.TryAcquire()) {
        dialogs.PlainBox(app.Title(), QStringLiteral("Программа уже загружена"));
        return 0;
    }

    app.SetTitle(kProgramTitle);

    SystemClock clock;
    const bool dryRun = qgetenv("KYD32_DRY_RUN") == "1";
    // Where the desktop's session stands, as the end question, the session client, the desktop's
    // watch and the hold all see it.
    SessionState sessionState;
    theSession = &sessionState;
    DBusSessionEnd sessionEnd(dryRun, DBusSessionEnd::ReplyTimeoutMs, DBusSessionEnd::NotRunningMs,
                              &sessionState);
    DBusPermissionCheck permission(dryRun);
    DBusNotification notification(ProgramPicture().toImage());
    warning = &notification;
    ClockGap clockGap;
    QtStatusIcon statusIcon{QIcon(ProgramPicture())};
    // The session manager shows the window's X id with the hold; a Wayland window has none.
    TForm1* held = nullptr;
    const auto toplevel = [&held]() -> std::uint32_t {
        if (!held || QGuiApplication::platformName() != QLatin1String("xcb"))
            return 0;
        return static_cast<std::uint32_t>(held->winId());
    };
    DBusInhibitor inhibitor(toplevel, &sessionState);
    DBusAwakeHold awake(inhibitor);
    awakeHold = &awake;
    DBusEndHolders endHolders;
    TForm1 form(TForm1Services{clock, dialogs, sessionEnd, permission, TimeFormat::FromLocale(), notification,
                               clockGap, statusIcon, inhibitor, awake, endHolders},
                arguments);
    held = &form;
    app.SetMainForm(&form);
    std::unique_ptr<TAboutBox> about;
    form.CreateAboutBox = [&about] {
        about = std::make_unique<TAboutBox>();
        return about.get();
    };

    // The end of an X11 session; the registration-time save request asks nothing. The session
    // manager is told never to start the program again: a copy brought back at login would hold the
    // one-copy lock with no job armed.
    QObject::connect(&qapp, &QGuiApplication::saveStateRequest, &form,
                     [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); });
    // Qt made an X11 session connection when it has an id from the session manager. Without one the
    // program joins the session over D-Bus, where the desktop offers that.
    SessionClient session(!qapp.sessionId().isEmpty(), sessionState, endAtOnce);
    QTimer::singleShot(0, &session, [&session] { session.Join(); });
    TellTheEndOfTheSessionBy(&SessionClient::SessionManagerLeft);
    // While the armed job holds the end back, the desktop's own dialog asks about it: the answer here
    // is yes, at once. Asked again after that yes, the desktop ends the session now: the hold goes
    // before the answer.
    const auto answer = [&form, &dialogs, &inhibitor, &session, &sessionState](IEndQuestion& question) {
        bool mayEnd = true;
        Guarded([&] {
            const bool ending = session.Ending();
            const bool asks = form.WouldAskToClose() && !inhibitor.Holds() && !ending;
            if (ending)
                inhibitor.EndOfSession();
            mayEnd = AnswerEndQuestion(
                question, asks, [&form] { return form.QueryEndSession(); }, dialogs, sessionState);
        });
        return mayEnd;
    };
    QObject::connect(&qapp, &QGuiApplication::commitDataRequest, &form, [answer](QSessionManager& manager) {
        QtEndQuestion question(manager);
        answer(question);
    });
    // The same question where the program joined over D-Bus (GNOME 49+, native Wayland).
    session.AnswerWith(answer);

    // The loop runs until the window closes, after the answer to a session-end request if one was made.
    // A desktop that was told the session may end counts on the program until it is done; an end that
    // it took on and then left pending (its dialog waiting behind a lock) is waited for a while, then
    // the window comes back and says so.
    for (;;) {
        app.Run();
        inhibitor.Hold(std::nullopt);
        awake.EndNow();
        if (session.Leave(kEndFollowsMs))
            break;
        std::fprintf(stderr,
                     "kyd32: the desktop took the end of the session on, but it did not come within %d s\n",
                     kEndFollowsMs / 1000);
        std::fflush(stderr);
        form.SessionEndAnswered(form.RG2->ItemIndex(), {RequestOutcome::Kind::NoEnd, {}});
    }
    awakeHold = nullptr;
    warning = nullptr;
    notification.Finish();
    // What the broken session connection would use goes with this function.
    theSession = nullptr;
    endTheProgram = nullptr;
    return 0;
}
