#include "platform/time/tickphase.h"

namespace platform {

int PhasedPeriod(const QDateTime& now, int interval)
{
    if (interval <= 0)
        return 0;
    const qint64 ms = now.toMSecsSinceEpoch();
    // Floored, so that a clock set before the epoch keeps the same phase.
    const qint64 into = ((ms % interval) + interval) % interval;
    return static_cast<int>(interval - into) + kTickLateMs;
}

} // namespace platform
