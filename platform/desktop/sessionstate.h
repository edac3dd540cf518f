#pragma once
// Where the desktop's session stands, one account for every part of the program that talks to the
// session manager: the end question and the D-Bus client feed the program's answers, the D-Bus
// client and the desktop's watch what the session manager tells, and the hold reads it. Kept in
// one place, no part holds on to an end that another part has heard called off.
#include <QObject>
#include <QPointer>
#include <vector>

namespace platform {

class SessionState : public QObject {
    Q_OBJECT

public:
    // The session manager is listened to over D-Bus, and so says when it calls an end off: only
    // then is the program's yes an end it waits for.
    void Listened() { listened_ = true; }

    // A question whether the session may end has come; Answered() gives the program's answer to it.
    void Asked() { askedAt_ = calledOff_; }
    // A yes to an end called off since the question came counts for nothing.
    void Answered(bool mayEnd);
    // An end called off since the last question came.
    bool CalledOffSinceAsked() const { return calledOff_ != askedAt_; }

    // The session runs: whatever end the program agreed to, or saw come, was called off.
    void Runs();
    // The session ends now: nothing holds it back from here on, until it runs again.
    void Ends();

    // The program said yes to an end that the desktop has neither finished nor called off.
    bool Agreed() const { return end_ != End::None; }
    // The session ends now.
    bool Over() const { return end_ == End::Over; }
    // The program's last answer was yes, to an end not called off since, whether or not the
    // session manager is listened to; or the session ends now.
    bool SaidYes() const { return yes_ || Over(); }

    // An object whose queued D-Bus signals feed this account: CatchUp() delivers those already
    // received, so that what the session manager said before is heard before a question is taken.
    void HeardThrough(QObject* feeder) { feeders_.emplace_back(feeder); }
    void CatchUp();

Q_SIGNALS:
    // An end was agreed to, called off, or is over; or the session runs.
    void Changed();

private:
    enum class End { None, UnderWay, Over };
    // Whether that changed the end (and Changed was emitted).
    bool Set(End end);
    End end_ = End::None;
    bool listened_ = false;
    bool yes_ = false;
    unsigned calledOff_ = 0; // the call-offs heard
    unsigned askedAt_ = 0;   // the call-offs heard when the last question came
    std::vector<QPointer<QObject>> feeders_;
};

} // namespace platform
