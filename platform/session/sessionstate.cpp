/*
 * Tracks how far the session's end has come and signals only real changes.
 */
#include "platform/session/sessionstate.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

namespace platform {

void SessionState::Answered(bool mayEnd)
{
    yes_ = mayEnd && !CalledOffSinceAsked();
    // Once Over, a late answer no longer moves the stage.
    if (end_ != End::Over)
        Set(yes_ && listened_ ? End::UnderWay : End::None);
}

void SessionState::Runs()
{
    ++calledOff_;
    yes_ = false;
    Set(End::None);
}

void SessionState::Ends()
{
    Set(End::Over);
}

void SessionState::Set(End end)
{
    // Stored before the signal, so slots read the new stage.
    if (std::exchange(end_, end) != end)
        Q_EMIT Changed();
}

void SessionState::CatchUp()
{
    // A feeder already destroyed reads as null.
    for (const QPointer<QObject>& feeder : feeders_)
        if (feeder)
            QCoreApplication::sendPostedEvents(feeder, QEvent::MetaCall);
}

} // namespace platform
