#pragma once
// The status icon's picture: the minutes left in white on a badge whose colour and shape tell the
// job (power off: a red disc, log out: a blue square, reboot: an orange disc with an arrow's head),
// drawn for each size on its own so that it reads at the 16 to 24 pixels of a panel, dark or light.
#include "platform/glance/jobstatus.h"

#include <QImage>
#include <array>

namespace platform {

// The sizes drawn for the tray, smallest first.
inline constexpr std::array<int, 5> kStatusPictureSizes{16, 22, 24, 32, 48};

// size × size pixels, ARGB32 (not premultiplied), transparent round the badge.
QImage StatusPicture(const JobStatus& status, int size);

} // namespace platform
