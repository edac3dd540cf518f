#pragma once
// The program as a member of the desktop's session, beside the X11 end question: GNOME, MATE and
// Cinnamon (org.gnome.SessionManager) tell a client that the session ends, and wait for its answer.
// Without an X11 session connection (native Wayland; GNOME 49, which has none) the program joins
// over D-Bus instead, so that it knows a log-out from a display that merely went away. And once it
// has answered that the session may end, it stays until the desktop is done with it: mate-session
// waits its full phase timeout (30 s) for a client that left in the middle of the end.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

class QDBusMessage;
class QDBusServiceWatcher;

namespace platform {

class IEndQuestion;
class SessionState;

class SessionClient : public QObject {
    Q_OBJECT

public:
    // xsmp: the program has an X11 session connection (Qt made one). session: the session's
    // account, which this client feeds with what the session manager tells it and reads for the
    // program's answers. onEnd runs when the desktop says the session ends now; it is expected to
    // end the program at once, with exit code 0. bus: the name of the connection to the session bus
    // to use; the session bus itself unless given.
    SessionClient(bool xsmp, SessionState& session, std::function<void()> onEnd, QString bus = {});

    // The program's answer when the session manager asks over D-Bus whether the session may end:
    // the same as to the X11 question, through the question given (its interaction lasts until the
    // end is called off; its release and cancel are the answer). Without one the answer is yes.
    void AnswerWith(std::function<bool(IEndQuestion&)> answer) { answer_ = std::move(answer); }

    // Listens to the session manager; joins over D-Bus where the program has no X11 session
    // connection and a session manager that takes D-Bus clients runs. Nothing is waited for. Call
    // once the loop runs.
    void Join();

    // The program said yes to an end that the desktop has neither finished nor called off: a
    // question now is the end itself (the one after the user's yes in the desktop's dialog). Asks
    // the session manager first, so that whatever it said before the question is heard.
    bool Ending();

    // The program is about to end on its own: returns at once unless it told the desktop that the
    // session may end and the desktop is still ending it; then it runs the loop until the desktop
    // calls the end off, or is done with the program (the X11 "die", the D-Bus EndSession or Stop,
    // the session manager leaving the bus), which ends it at once through onEnd. False when boundMs
    // ran out first: the end is left to the desktop, and the program no longer waits for it.
    bool Leave(int boundMs);

    // Whether the session manager that the program listens to has left the session bus (or the bus
    // is gone), asked on the bus now: the session is over then. Safe from any thread.
    static bool SessionManagerLeft();

private Q_SLOTS:
    void QueryEndSession(uint flags, const QDBusMessage& message);
    void EndSession(uint flags, const QDBusMessage& message);
    void CancelEndSession(const QDBusMessage& message);
    void Stop(const QDBusMessage& message);
    void Changed();

private:
    void Register();
    friend class DBusEndQuestion;
    void Respond(bool ok);
    void Watch();
    // Whether a signal at the client's object comes from the session manager that registered it.
    bool FromTheManager(const QDBusMessage& message) const;
    QDBusConnection Bus() const;

    bool xsmp_;
    SessionState& session_;
    std::function<void()> onEnd_;
    std::function<bool(IEndQuestion&)> answer_;
    QString bus_;
    QString clientPath_; // the D-Bus client's object, once registered
    QString manager_;    // the unique name of the session manager that registered it
    bool watching_ = false;
    bool subscribed_ = false;
    bool registerWhenRunning_ = false;    // refused while the session started
    QDBusServiceWatcher* gone_ = nullptr; // tells when the session manager leaves the bus
    std::function<void()> leaving_;       // ends Leave()'s loop
};

} // namespace platform
