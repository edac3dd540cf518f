#pragma once
// Whether the system will let a job be done, asked of logind when the job is armed rather than
// found out when it fires.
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
