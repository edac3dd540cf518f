#pragma once
// gnome-session's names on the session bus, which mate-session and cinnamon-session share: the
// desktop's table, the hold and the membership of the session all speak to the same object.

namespace platform::gnomesession {

inline constexpr char kService[] = "org.gnome.SessionManager";
inline constexpr char kPath[] = "/org/gnome/SessionManager";
inline constexpr char kInterface[] = "org.gnome.SessionManager";

} // namespace platform::gnomesession
