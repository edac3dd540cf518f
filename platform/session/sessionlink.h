#pragma once
// The X11 session connection (XSMP, over ICE) breaking. libICE's own handler writes a line and
// calls exit(1); the connection breaks when the session manager closes it at the end of the
// session, which can come while the program still writes to it (after its yes, or after the die).
namespace platform {

// From now on a broken session connection is handled by the program: when over() says the session
// ends (the program has said yes to its end, or the session manager has left), end() runs and is
// expected to end the program at once with exit code 0; otherwise the connection is only set aside
// and the program runs on without it. Call before the application object is made.
void HandleTheBrokenSessionLink(bool (*over)(), void (*end)());

// Whether the session connection broke and was set aside: the session manager's name may still be
// on the bus then, when the connection's end came first; its leaving the bus is the end.
bool SessionLinkBroke();

} // namespace platform
