#include "platform/process/endsignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// The pipe's write end for the handler; the read end wakes the event loop.
int pipeEnds[2] = {-1, -1};

void Note(int)
{
    const int saved = errno;
    const char byte = 1;
    // Full pipe: a signal is already on its way.
    (void)!write(pipeEnds[1], &byte, 1);
    errno = saved;
}

void HandleEndSignals(void (*handler)(int), int flags)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

} // namespace

void EndSignals::Catch()
{
    // A peer that is gone (the session manager at the end of the session) must not end the program
    // in the middle of a write: the write fails with EPIPE instead, which the caller handles.
    std::signal(SIGPIPE, SIG_IGN);
    if (pipeEnds[0] >= 0 || pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    HandleEndSignals(Note, SA_RESTART);
}

EndSignals::EndSignals(std::function<void()> onEnd) : onEnd_(std::move(onEnd))
{
    Catch();
    if (pipeEnds[0] < 0)
        return;
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        notifier_->setEnabled(false);
        if (onEnd_)
            onEnd_();
    });
}

EndSignals::~EndSignals()
{
    if (!notifier_)
        return;
    HandleEndSignals(SIG_DFL, 0);
    delete notifier_;
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

} // namespace platform
