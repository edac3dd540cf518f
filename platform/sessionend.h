#pragma once
// Ending the session: power off, log out or reboot, asked of logind (and, for log-out, of the
// desktop's session manager when one runs) over D-Bus. One class, one verb.
#include <QDBusPendingCall>
#include <QString>
#include <QVariantList>
#include <optional>

namespace platform {

class ISessionEnd {
public:
    virtual ~ISessionEnd() = default;
    // Job 0 (or below) powers off, 1 ends the user's session, 2 reboots. The result is not waited for.
    virtual void Request(int job) = 0;
};

// Where a request goes.
struct SessionEndTarget {
    bool systemBus = true;
    QString service;
    QString path;
    QString interface;
    QString method;
    QVariantList arguments;
    QString Describe() const;
};

// Picks the target for a job. For log-out, the first desktop session manager that owns its name
// on the session bus wins; otherwise logind ends the caller's own session.
SessionEndTarget ChooseSessionEndTarget(int job);

// Call first thing in main, before any D-Bus connection is made. Qt's bus thread can still be
// decoding a message while the program ends; the library's table of registered types must not go
// before that thread does, and what is made first goes last.
void KeepTypesForTheBusThread();

class DBusSessionEnd : public ISessionEnd {
public:
    // With dryRun the request is only named on standard output.
    explicit DBusSessionEnd(bool dryRun) : dryRun_(dryRun) {}
    void Request(int job) override;
    // Waits for the reply to a request made (at most the call's timeout) and writes one line on
    // standard error when it failed.
    void WaitForReply();
    static constexpr int ReplyTimeoutMs = 30000;

private:
    bool dryRun_;
    std::optional<QDBusPendingCall> pending_;
    QString described_;
};

} // namespace platform
