#pragma once
// The program as a member of the desktop's session, beside the X11 end question: GNOME, MATE and
// Cinnamon (org.gnome.SessionManager) tell a client that the session ends, and wait for its answer.
// Without an X11 session connection (native Wayland; GNOME 49, which has none) the program joins
// over D-Bus instead, so that it knows a log-out from a display that merely went away. And once it
// has answered that the session may end, it stays until the desktop is done with it: mate-session
// waits its full phase timeout (30 s) for a client that left in the middle of the end.
#include <QObject>
#include <QString>
#include <functional>

class QDBusMessage;
class QDBusServiceWatcher;

namespace platform {

class SessionClient : public QObject {
    Q_OBJECT

public:
    // xsmp: the program has an X11 session connection (Qt made one). onEnd runs when the desktop
    // says the session ends now; it is expected to end the program at once, with exit code 0.
    SessionClient(bool xsmp, std::function<void()> onEnd);

    // Listens to the session manager; joins over D-Bus where the program has no X11 session
    // connection and a session manager that takes D-Bus clients runs. Nothing is waited for. Call
    // once the loop runs.
    void Join();

    // The program answered the desktop's question whether the session may end; yes (mayEnd) means
    // the desktop counts on the program until the end is over or called off.
    void Answered(bool mayEnd);
    // The program said yes to an end that the desktop has neither finished nor called off: a
    // question now is the end itself (the one after the user's yes in the desktop's dialog). Asks
    // the session manager first, so that whatever it said before the question is heard.
    bool Ending();

    // The program is about to end on its own: returns at once unless it told the desktop that the
    // session may end and the desktop is still ending it; then it runs the loop until the desktop
    // calls the end off, or is done with the program (the X11 "die", the D-Bus EndSession or Stop,
    // the session manager leaving the bus), which ends it at once through onEnd.
    void Leave();

    // Whether the session manager that the program listens to has left the session bus (or the bus
    // is gone), asked on the bus now: the session is over then. Safe from any thread.
    static bool SessionManagerLeft();

private Q_SLOTS:
    void QueryEndSession(uint flags, const QDBusMessage& message);
    void EndSession(uint flags, const QDBusMessage& message);
    void CancelEndSession(const QDBusMessage& message);
    void Stop(const QDBusMessage& message);
    void SessionRunning(const QDBusMessage& message);

private:
    void Register();
    void Respond(bool ok);
    void Watch();
    void Done();

    bool xsmp_;
    std::function<void()> onEnd_;
    QString manager_;    // the unique name of the session manager that owns its name now
    QString clientPath_; // the D-Bus client's object, once registered
    bool owed_ = false;  // the desktop counts on the program for an end under way
    bool watching_ = false;
    QDBusServiceWatcher* gone_ = nullptr; // tells when the session manager leaves the bus
    std::function<void()> leaving_;       // ends Leave()'s loop
};

} // namespace platform
