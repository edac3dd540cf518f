// Drives the real D-Bus paths the way the program does and prints what came of them:
//   sessionend_probe JOB [TIMEOUT_MS [NOT_RUNNING_MS]]   sends one session-end request and waits for
//                                                         its answer (the program's bounds unless given)
//   sessionend_probe check JOB                            asks whether the job is allowed
// With KYD32_PROBE_NAME set, the probe owns that name on the session bus and answers Alive() on
// /Probe from its event loop, so that a test can tell that the loop runs while the request waits.
#include "platform/permission.h"
#include "platform/sessionend.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class ProbeObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kyd32.Probe")

public slots:
    bool Alive() const { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    platform::KeepTypesForTheBusThread();
    QCoreApplication app(argc, argv);
    const bool dryRun = qgetenv("KYD32_DRY_RUN") == "1";
    if (argc > 2 && std::strcmp(argv[1], "check") == 0) {
        platform::DBusPermissionCheck check(dryRun);
        check.Check(std::atoi(argv[2]), [](platform::Permission p) {
            const char* names[] = {"allowed", "not allowed", "needs password"};
            std::printf("%s\n", names[static_cast<int>(p)]);
            QCoreApplication::exit(0);
        });
        return QCoreApplication::exec();
    }
    ProbeObject alive;
    if (!qEnvironmentVariableIsEmpty("KYD32_PROBE_NAME")) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.registerObject(QStringLiteral("/Probe"), &alive, QDBusConnection::ExportAllSlots);
        bus.registerService(qEnvironmentVariable("KYD32_PROBE_NAME"));
    }
    platform::DBusSessionEnd sessionEnd(
        dryRun, argc > 2 ? std::atoi(argv[2]) : platform::DBusSessionEnd::ReplyTimeoutMs,
        argc > 3 ? std::atoi(argv[3]) : platform::DBusSessionEnd::NotRunningMs);
    sessionEnd.Request(argc > 1 ? std::atoi(argv[1]) : 0, [](const platform::RequestOutcome& outcome) {
        const char* names[] = {
            "done", "no bus", "refused", "no reply", "failed", "cancelled", "cancelled by an application"};
        std::printf("%s\n", names[static_cast<int>(outcome.kind)]);
        QCoreApplication::exit(0);
    });
    return QCoreApplication::exec();
}

#include "sessionend_probe.moc"
