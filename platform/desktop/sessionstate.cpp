/*
 * Keeps one end state in step with the program's answers and the session manager's news, emitting
 * Changed through Set when it moves.
 */
#include "platform/desktop/sessionstate.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

namespace platform {

void SessionState::Answered(bool mayEnd)
{
    // With one call-off counted at Asked and another since, 2 and 1 differ, so even a yes is
    // dropped.
    yes_ = mayEnd && !CalledOffSinceAsked();
    if (end_ != End::Over)
        Set(yes_ && listened_ ? End::UnderWay : End::None);
}

void SessionState::Runs()
{
    ++calledOff_;
    yes_ = false;
    // Told whatever it changes: the session running is news of its own.
    if (!Set(End::None))
        Q_EMIT Changed();
}

void SessionState::Ends()
{
    Set(End::Over);
}

bool SessionState::Set(End end)
{
    if (std::exchange(end_, end) == end)
        return false;
    Q_EMIT Changed();
    return true;
}

void SessionState::CatchUp()
{
    for (const QPointer<QObject>& feeder : feeders_)
        if (feeder)
            QCoreApplication::sendPostedEvents(feeder, QEvent::MetaCall);
}

} // namespace platform
