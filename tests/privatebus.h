#pragma once
// A bus daemon of the test's own, ended with the test.
#include <QProcess>
#include <QString>
#include <sys/prctl.h>

#include <csignal>

class PrivateBus {
public:
    PrivateBus()
    {
        // Ends with the test's process, however that ends.
        daemon_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address")});
        if (daemon_.waitForStarted() && daemon_.waitForReadyRead(60 * 1000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon_.kill();
        daemon_.waitForFinished();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    QString Address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};
