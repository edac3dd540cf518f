// Drives the real D-Bus paths the way the program does and prints what came of them:
//   sessionend_probe JOB [TIMEOUT_MS [NOT_RUNNING_MS]]   sends one session-end request and waits for
//                                                         its answer (the program's bounds unless given)
//   sessionend_probe check JOB                            asks whether the job is allowed
// With KYD32_PROBE_NAME set, the probe owns that name on the session bus and answers Alive() on
// /Probe from its event loop, so that a test can tell that the loop runs while the request waits.
#include "platform/end/permission.h"
#include "platform/end/sessionend.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Answers every call on /Probe with true, from the event loop.
class Alive : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.kyd32.Probe\"><method name=\"Alive\">"
                              "<arg type=\"b\" direction=\"out\"/></method></interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        return QDBusConnection(connection).send(message.createReply(true));
    }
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
    Alive alive;
    if (!qEnvironmentVariableIsEmpty("KYD32_PROBE_NAME")) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.registerVirtualObject(QStringLiteral("/Probe"), &alive);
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
