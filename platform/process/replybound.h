#pragma once
// A D-Bus call's timeout that never runs out (libdbus's "infinite"): for a peer that is waited for
// as long as it runs, however long it takes.

namespace platform {

inline constexpr int NoReplyBound = 0x7fffffff;

} // namespace platform
