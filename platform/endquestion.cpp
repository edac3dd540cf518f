#include "platform/endquestion.h"

#include "platform/dialogs.h"

#include <QSessionManager>
#include <QTimer>

namespace platform {

namespace {

// How often an open question looks whether the session manager still waits for it.
constexpr int kStillAskedMs = 200;

} // namespace

void AnswerEndQuestion(QSessionManager& manager, bool asks, const std::function<bool()>& question,
                       IDialogs& dialogs)
{
    manager.setRestartHint(QSessionManager::RestartNever);
    if (!asks || !manager.allowsInteraction())
        return;
    // Qt tells of a cancelled end only through allowsInteraction(): true while the interaction it
    // was granted lasts, false (with nothing sent) once the session manager has called the end off.
    bool calledOff = false;
    QTimer watch;
    watch.setInterval(kStillAskedMs);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        if (manager.allowsInteraction())
            return;
        calledOff = true;
        watch.stop();
        dialogs.CloseBox();
    });
    watch.start();
    const bool mayEnd = question();
    watch.stop();
    if (calledOff)
        return;
    // One answer: a release before the cancel would be taken as consent first.
    if (mayEnd)
        manager.release();
    else
        manager.cancel();
}

} // namespace platform
