#pragma once
// Whether the system will let a job be done, asked of logind when the job is armed rather than
// found out when it fires.
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QObject>
#include <functional>

namespace platform {

enum class Permission { Allowed, NotAllowed, NeedsPassword };
using OnPermission = std::function<void(Permission)>;

class IPermissionCheck {
public:
    virtual ~IPermissionCheck() = default;
    // Job 0 (or below) powers off, 2 reboots; ending one's own session (1) needs no permission.
    // answered runs once, from the event loop.
    virtual void Check(int job, OnPermission answered) = 0;
};

// logind's question for a job: CanReboot for 2, CanPowerOff otherwise.
QDBusMessage LogindCanQuestion(int job);

// logind's answer to it: "yes" is allowed, "challenge" needs a password (polkit will ask), anything
// else ("no", "na", or no logind to ask) is not allowed.
Permission PermissionFromAnswer(const QDBusPendingReply<QString>& reply);

// logind's CanPowerOff / CanReboot on the system bus.
class DBusPermissionCheck : public IPermissionCheck {
public:
    // A dry run is allowed everything.
    explicit DBusPermissionCheck(bool dryRun) : dryRun_(dryRun) {}
    void Check(int job, OnPermission answered) override;

private:
    bool dryRun_;
    QObject context_; // ends the wait for an answer with the checker
};

} // namespace platform
