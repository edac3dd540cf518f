#include "platform/time/timer.h"

#include "platform/time/clock.h"
#include "platform/time/tickphase.h"

#include <QTimerEvent>

namespace platform {

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (enabled)
        StartPeriod();
    else
        timer_.stop();
}

void TTimer::StartPeriod()
{
    period_ = wallClock_ ? PhasedPeriod(wallClock_->Now(), interval_) : interval_;
    timer_.start(period_, Qt::PreciseTimer, this);
}

void TTimer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_.timerId())
        return QObject::timerEvent(event);
    // A handler that leaves the timer running gets the next period in phase too.
    if (wallClock_)
        StartPeriod();
    RaiseFromQt(OnTimer, this);
}

} // namespace platform
