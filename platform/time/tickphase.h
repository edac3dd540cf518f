#pragma once
// Periods that end just after a whole multiple of the interval on the wall clock, so that a
// one-second timer turns with the desktop clock's seconds instead of wherever it was switched on.
#include <QDateTime>

namespace platform {

// How long after the turn the period ends: the tick then reads the new second, never the old one.
inline constexpr int kTickLateMs = 3;

// Milliseconds from now to the next turn of the wall clock (a whole multiple of interval since the
// epoch) plus kTickLateMs; from 1 + kTickLateMs up to interval + kTickLateMs.
int PhasedPeriod(const QDateTime& now, int interval);

} // namespace platform
