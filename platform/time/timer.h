#pragma once
// The message-loop timer.
#include "platform/window/events.h"

#include <QBasicTimer>
#include <QObject>

namespace platform {

class IClock;

// The message-loop timer: Enabled on starts a fresh period, off stops it. Given a wall clock, each
// period ends just after the clock's next whole interval (the next second for 1000 ms), read anew at
// every start and every tick, so that a jump of the clock or a resume brings the phase back at once.
class TTimer : public QObject {
public:
    explicit TTimer(QObject* parent, int interval = 1000, const IClock* wallClock = nullptr)
        : QObject(parent), interval_(interval), wallClock_(wallClock)
    {
    }
    TNotifyEvent OnTimer;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    int Interval() const { return interval_; }
    // The length of the period running now, as it was when it started.
    int Period() const { return period_; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void StartPeriod();
    QBasicTimer timer_;
    int interval_;
    const IClock* wallClock_;
    int period_ = 0;
    bool enabled_ = false;
};

} // namespace platform
