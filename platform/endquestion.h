#pragma once
// The X11 session manager's question whether the session may end, answered for the program.
#include <functional>

class QSessionManager;

namespace platform {

class IDialogs;

// Answers the question that the session manager put in its commit-data request. The program is
// never started again by the session manager. When it will not ask the user (asks false), it says
// yes at once and does not ask to interact, so that the desktop never counts it as blocking the
// end. Otherwise question() asks, and its answer (true: the session may end) goes back as given;
// if the session manager calls the end off while the question is open, the box is taken away and
// the answer goes nowhere.
void AnswerEndQuestion(QSessionManager& manager, bool asks, const std::function<bool()>& question,
                       IDialogs& dialogs);

} // namespace platform
