#include "app/startup.h"

#include "About/About.h"
#include "kyd1/kyd1.h"
#include "platform/application.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/fontwarmup.h"
#include "platform/instancelock.h"
#include "platform/sessionend.h"

#include <QApplication>
#include <QSessionManager>
#include <csignal>
#include <memory>
#include <unistd.h>

using namespace platform;

namespace {

// The system ends the session (SIGTERM), the terminal goes (SIGHUP) or the user interrupts
// (SIGINT): end at once, without the close question. The kernel drops the instance lock.
void EndAtOnce(int)
{
    _exit(0);
}

void InstallSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = EndAtOnce;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

// The session manager's "die", like any quit request from outside, ends the program at once;
// the program itself ends its loop with exit(), which sends no such event.
class QuitAtOnce : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit)
            _exit(0);
        return false;
    }
};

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
    // The window is centred and may start minimised: both need X11, so prefer it (XWayland too).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    InstallSignalHandlers();
    FontConfigWarmUp fonts;

    // Read before Qt takes its own options out of argv.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString programPath = argc > 0 ? QString::fromLocal8Bit(argv[0]) : QStringLiteral("kyd32");

    QApplication qapp(argc, argv);
    QApplication::setStyle(QStringLiteral("Windows"));
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("kyd32"));
    QApplication::setWindowIcon(QIcon(ProgramPicture()));
    QuitAtOnce quitAtOnce;
    qapp.installEventFilter(&quitAtOnce);

    QtDialogs dialogs;
    TApplication app(dialogs);
    app.SetTitle(DefaultTitle(programPath));

    fonts.Wait();

    const QString tmp = qEnvironmentVariable("TMPDIR");
    FileInstanceLock lock(qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString(),
                          tmp.isEmpty() ? std::string("/tmp") : tmp.toStdString());
    if (!lock.TryAcquire()) {
        dialogs.PlainBox(app.Title(), QStringLiteral("Программа уже загружена"));
        return 0;
    }

    app.SetTitle(QStringLiteral("Exit from Win-95"));

    SystemClock clock;
    DBusSessionEnd sessionEnd(qgetenv("KYD32_DRY_RUN") == "1");
    TForm1 form(TForm1Services{clock, dialogs, sessionEnd, TimeFormat::FromLocale()}, arguments);
    app.SetMainForm(&form);
    std::unique_ptr<TAboutBox> about;
    form.CreateAboutBox = [&about] {
        about = std::make_unique<TAboutBox>();
        return about.get();
    };

    // The end of an X11 session; the registration-time save request asks nothing.
    QObject::connect(&qapp, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager& manager) {
        Guarded([&] {
            if (!manager.allowsInteraction())
                return;
            const bool mayEnd = form.QueryEndSession();
            manager.release();
            if (!mayEnd)
                manager.cancel();
        });
    });

    app.Run();
    sessionEnd.WaitForReply();
    return 0;
}
