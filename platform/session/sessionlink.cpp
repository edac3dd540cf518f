#include "platform/session/sessionlink.h"

#include <X11/ICE/ICElib.h>
#include <atomic>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<bool (*)()> sessionOver{nullptr};
std::atomic<void (*)()> endNow{nullptr};
std::atomic_bool broke{false};

void Broken(IceConn connection)
{
    const auto over = sessionOver.load();
    const auto end = endNow.load();
    if (over && end && over())
        end();
    // The session manager went while the session runs on: its socket, which would stay readable
    // and wake the loop at every turn, is swapped for one that never speaks. libICE writes no more
    // to a connection that failed once.
    if (broke.exchange(true))
        return;
    int never[2];
    if (pipe(never) == 0) {
        dup2(never[0], IceConnectionNumber(connection));
        close(never[0]);
        // never[1] stays open: the read end must not see an end of file.
    }
}

} // namespace

bool SessionLinkBroke()
{
    return broke;
}

void HandleTheBrokenSessionLink(bool (*over)(), void (*end)())
{
    sessionOver = over;
    endNow = end;
    IceSetIOErrorHandler(&Broken);
}

} // namespace platform
