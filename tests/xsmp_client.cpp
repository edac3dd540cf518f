// A stand-in for another application in an X11 session: registers with the session manager and
// answers its end-of-session question; the session manager may start it again at the next login,
// as it does most applications. Prints "registered" once it can be asked, and "asked" each
// time it is.
//   xsmp_client refuse          cancels the session's end
//   xsmp_client refuse-on-cue   asks to interact, and cancels once a line comes on standard input
//   xsmp_client agree           lets it end
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const bool onCue = argc > 1 && std::strcmp(argv[1], "refuse-on-cue") == 0;
    const bool refuse = onCue || (argc > 1 && std::strcmp(argv[1], "refuse") == 0);
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [refuse, onCue](QSessionManager& manager) {
                         std::printf("asked\n");
                         std::fflush(stdout);
                         if (!refuse || !manager.allowsInteraction())
                             return;
                         char cue[16];
                         if (onCue && !std::fgets(cue, sizeof cue, stdin))
                             return;
                         manager.cancel();
                     });
    QTimer::singleShot(0, &app, [] {
        std::printf("registered %s\n", qPrintable(qApp->sessionId()));
        std::fflush(stdout);
    });
    return QGuiApplication::exec();
}
