#pragma once
// The session bus. With no address set, the D-Bus library would start a bus daemon of its own
// (X11 autolaunch) that outlives the program; the program never wants one.
#include <QByteArray>

namespace platform {

// The address to use when none is set: the user's bus socket in runtimeDir when there is one,
// otherwise one that nothing listens on, so that a connection fails at once.
QByteArray SessionBusAddress(const QByteArray& runtimeDir);

// Call first thing in main, before anything (Qt included) connects to the session bus.
void PreventSessionBusAutolaunch();

} // namespace platform
