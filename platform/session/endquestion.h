#pragma once
// The X11 session manager's question whether the session may end, answered for the program.
#include <functional>

class QSessionManager;

namespace platform {

class IDialogs;
class SessionState;

// What the answer needs of the session manager's question.
class IEndQuestion {
public:
    virtual ~IEndQuestion() = default;
    // Asks for the right to talk to the user; true while it lasts. False when the session manager
    // does not grant it, and once it has called the end off.
    virtual bool AllowsInteraction() = 0;
    // The user's answer after an interaction: the session may end, or it goes on.
    virtual void Release() = 0;
    virtual void Cancel() = 0;
    // The session manager never starts the program again.
    virtual void NeverRestart() = 0;
};

// The question as Qt hands it over.
class QtEndQuestion : public IEndQuestion {
public:
    explicit QtEndQuestion(QSessionManager& manager) : manager_(manager) {}
    bool AllowsInteraction() override;
    void Release() override;
    void Cancel() override;
    void NeverRestart() override;

private:
    QSessionManager& manager_;
};

// How often an open question looks whether the session manager still waits for it.
inline constexpr int kStillAskedMs = 200;

// Answers the question that the session manager put in its commit-data request. The program is
// never started again by the session manager. When it will not ask the user (asks false), it says
// yes at once and does not ask to interact, so that the desktop never counts it as blocking the
// end. Otherwise question() asks, and its answer (true: the session may end) goes back as given;
// if the session manager calls the end off while the question is open, the question's box is
// taken away (at the first look after, boxes opened on top of it stay) and the answer goes nowhere.
// The question and its answer go to the session's account, which also tells of an end called off
// while the question waited for its interaction. Returns whether the session may end as far as the
// program is concerned (false when called off).
bool AnswerEndQuestion(IEndQuestion& manager, bool asks, const std::function<bool()>& question,
                       IDialogs& dialogs, SessionState& session);

} // namespace platform
