// Sends one session-end request the way the program does and waits for its reply:
//   sessionend_probe JOB
#include "platform/sessionend.h"

#include <QCoreApplication>
#include <cstdlib>

int main(int argc, char** argv)
{
    platform::KeepTypesForTheBusThread();
    QCoreApplication app(argc, argv);
    platform::DBusSessionEnd sessionEnd(qgetenv("KYD32_DRY_RUN") == "1");
    sessionEnd.Request(argc > 1 ? std::atoi(argv[1]) : 0);
    sessionEnd.WaitForReply();
    return 0;
}
