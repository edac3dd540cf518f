/*
 * Measures how far the wall clock ran ahead of a monotonic one between two questions. The readings
 * are kept from question to question.
 */
#include "platform/time/clockgap.h"

#include <QElapsedTimer>
#include <utility>

namespace platform {

namespace {

class NoGap : public IClockGap {
public:
    bool Gap(const QDateTime&) override { return false; }
};

} // namespace

IClockGap& NoClockGap()
{
    static NoGap none;
    return none;
}

ClockGap::ClockGap(std::function<qint64()> monotonicMs) : monotonicMs_(std::move(monotonicMs))
{
    if (!monotonicMs_) {
        // CLOCK_MONOTONIC: it does not count the time the computer sleeps.
        QElapsedTimer since;
        since.start();
        monotonicMs_ = [since] { return since.elapsed(); };
    }
}

bool ClockGap::Gap(const QDateTime& now)
{
    const qint64 wallMs = now.toMSecsSinceEpoch();
    const qint64 monotonicMs = monotonicMs_();
    // Wall +60000 ms against monotonic +1000 ms leaves 59000, a gap; a clock set back gives a
    // negative difference, so none.
    const bool gap = asked_ && (wallMs - lastWallMs_) - (monotonicMs - lastMonotonicMs_) > kClockGapMs;
    // Stored even after a gap, so one jump is reported once.
    asked_ = true;
    lastWallMs_ = wallMs;
    lastMonotonicMs_ = monotonicMs;
    return gap;
}

} // namespace platform
