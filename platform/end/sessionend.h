#pragma once
// Ending the session: power off, log out or reboot, asked over D-Bus of the desktop's session
// manager when one runs, so that every application is asked first, or else of logind. One class,
// one verb.
#include "platform/desktop/desktopwatch.h"
#include "platform/end/dialogwait.h"
#include "platform/end/replywait.h"

#include <QObject>
#include <QString>
#include <QVariantList>

namespace platform {

class ISessionEnd {
public:
    virtual ~ISessionEnd() = default;
    // Job 0 (or below) powers off, 1 ends the user's session, 2 reboots. Exactly one request is
    // sent; done runs once, from the event loop, with what came of it.
    virtual void Request(int job, OnOutcome done) = 0;
};

// Where a request goes.
struct SessionEndTarget {
    bool systemBus = true;
    QString service;
    QString path;
    QString interface;
    QString method;
    QVariantList arguments = {};
    // Answered only when the session ends: waited for without a bound.
    bool answersAtTheEnd = false;
    QString cancelled = {}; // the error that says the end was called off
    QString Describe() const;
};

// Call first thing in main, before any D-Bus connection is made. Qt's bus thread can still be
// decoding a message while the program ends; the library's table of registered types must not go
// before that thread does, and what is made first goes last.
void KeepTypesForTheBusThread();

// The first desktop (in the table of desktop.cpp) whose session manager runs on the session bus,
// and offers what its row asks, takes the job when it has a call for it, so that every application
// is asked before the session ends; otherwise logind powers off, reboots or ends the caller's own
// session. A desktop whose session has not started yet is waited for, NotRunningMs at the most.
class DBusSessionEnd : public ISessionEnd {
public:
    // With dryRun the request is only named on standard output and counts as done. The desktop is
    // learnt from the start, from the event loop; what it says of its session goes to session.
    explicit DBusSessionEnd(bool dryRun, int replyTimeoutMs = ReplyTimeoutMs, int notRunningMs = NotRunningMs,
                            SessionState* session = nullptr);
    // A failure also writes one line on standard error.
    void Request(int job, OnOutcome done) override;
    // polkit may ask for an administrator's password first, and its agent waits as long as the
    // person does; a quarter of an hour and more lets someone be fetched to type it, and a box
    // that says "no answer" must not come while one may still come.
    static constexpr int ReplyTimeoutMs = 25 * 60 * 1000;

    // The wait for logind's CanPowerOff / CanReboot before a desktop is asked.
    static constexpr int AskTimeoutMs = 10 * 1000;
    // A desktop's session manager refuses to end a session that it has not finished starting; a
    // job that comes due at login waits for it this long, then goes to logind as without a desktop.
    static constexpr int NotRunningMs = 5 * 60 * 1000;

private:
    void Proceed(int job, const DesktopChoice& choice, OnOutcome done);
    void Send(const SessionEndTarget& target, OnOutcome done);
    // logind asks for a password: asked of logind itself while the session is on the screen,
    // otherwise not at all (Inactive).
    void UnlessInactive(int job, OnOutcome done);

    bool dryRun_;
    int replyTimeoutMs_;
    int notRunningMs_;
    SessionState* session_;
    QObject context_; // ends the wait for a reply with the requester
    DesktopWatch desktop_;
    DialogWait dialog_; // after an application's refusal, the desktop's own dialog
};

} // namespace platform
