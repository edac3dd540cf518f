#include "platform/session/endquestion.h"

#include "platform/boxes/dialogs.h"
#include "platform/desktop/sessionstate.h"

#include <QSessionManager>
#include <QTimer>

namespace platform {

bool QtEndQuestion::AllowsInteraction()
{
    return manager_.allowsInteraction();
}

void QtEndQuestion::Release()
{
    manager_.release();
}

void QtEndQuestion::Cancel()
{
    manager_.cancel();
}

void QtEndQuestion::NeverRestart()
{
    manager_.setRestartHint(QSessionManager::RestartNever);
}

namespace {

bool Answer(IEndQuestion& manager, bool asks, const std::function<bool()>& question, IDialogs& dialogs,
            SessionState& session)
{
    manager.NeverRestart();
    if (!asks)
        return true;
    // Qt waits in a loop of its own for the grant; an end called off meanwhile is no yes.
    if (!manager.AllowsInteraction())
        return !session.CalledOffSinceAsked();
    // Qt tells of a cancelled end only through allowsInteraction(): true while the interaction it
    // was granted lasts, false (with nothing sent) once the session manager has called the end off.
    bool calledOff = false;
    // The question's own box: a box opened on top of it (a warning that came meanwhile) stays.
    const BoxId box = dialogs.NextBox();
    QTimer watch;
    watch.setInterval(kStillAskedMs);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        if (manager.AllowsInteraction())
            return;
        calledOff = true;
        watch.stop();
        dialogs.CloseBox(box);
    });
    watch.start();
    const bool mayEnd = question();
    watch.stop();
    if (calledOff) {
        session.Runs();
        return false;
    }
    // One answer: a release before the cancel would be taken as consent first.
    if (mayEnd)
        manager.Release();
    else
        manager.Cancel();
    return mayEnd;
}

} // namespace

bool AnswerEndQuestion(IEndQuestion& manager, bool asks, const std::function<bool()>& question,
                       IDialogs& dialogs, SessionState& session)
{
    session.Asked();
    const bool mayEnd = Answer(manager, asks, question, dialogs, session);
    session.Answered(mayEnd);
    return mayEnd;
}

} // namespace platform
