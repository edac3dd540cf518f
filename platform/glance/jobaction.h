#pragma once
// What the user can do to the armed job from outside the window (the warning's buttons, the status
// icon's menu), and the words that the window and those places share.
#include <QString>

namespace platform {

enum class JobAction {
    Show,  // bring the window back
    Stop,  // as the window's Stop button
    Later, // the same job ten minutes later
    Click, // a click on the status icon itself
};

inline const QString kStopWord = QStringLiteral("Стоп");
inline const QString kLaterWord = QStringLiteral("+10 минут");

} // namespace platform
