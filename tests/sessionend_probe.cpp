// Drives the real D-Bus paths the way the program does and prints what came of them:
//   sessionend_probe JOB [TIMEOUT_MS]   sends one session-end request and waits for its answer
//   sessionend_probe check JOB          asks whether the job is allowed
#include "platform/permission.h"
#include "platform/sessionend.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    platform::DBusSessionEnd sessionEnd(dryRun, argc > 2 ? std::atoi(argv[2])
                                                         : platform::DBusSessionEnd::ReplyTimeoutMs);
    sessionEnd.Request(argc > 1 ? std::atoi(argv[1]) : 0, [](const platform::RequestOutcome& outcome) {
        const char* names[] = {
            "done", "no bus", "refused", "no reply", "failed", "cancelled", "cancelled by an application"};
        std::printf("%s\n", names[static_cast<int>(outcome.kind)]);
        QCoreApplication::exit(0);
    });
    return QCoreApplication::exec();
}
