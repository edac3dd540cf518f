#pragma once
// Whether the wall clock moved much further than the time that really passed since it was last
// asked: the computer slept, or the clock was set forward.
#include <QDateTime>
#include <QtGlobal>
#include <functional>

namespace platform {

class IClockGap {
public:
    virtual ~IClockGap() = default;
    // Asked with the wall clock's time on every tick; true when it ran ahead of the monotonic clock
    // by more than kClockGapMs since the last question. The first question finds no gap.
    virtual bool Gap(const QDateTime& now) = 0;
};

// More than the lateness of a tick on a busy machine, less than any sleep worth a warning.
inline constexpr qint64 kClockGapMs = 5000;

// Never finds a gap.
IClockGap& NoClockGap();

// Compares with a monotonic clock, which stands still while the computer sleeps.
class ClockGap : public IClockGap {
public:
    // monotonicMs: milliseconds from any fixed start; the steady clock unless given.
    explicit ClockGap(std::function<qint64()> monotonicMs = {});
    bool Gap(const QDateTime& now) override;

private:
    std::function<qint64()> monotonicMs_;
    qint64 lastWallMs_ = 0;
    qint64 lastMonotonicMs_ = 0;
    bool asked_ = false;
};

} // namespace platform
