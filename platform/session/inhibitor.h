#pragma once
// The armed job keeps the session from ending: the desktop's session manager (GNOME, MATE and
// Cinnamon share org.gnome.SessionManager) lists the program with the job among those that block
// a log-out, a power-off and a reboot, so that its own end-session dialog names the job and the user
// answers there. Desktops without one (Xfce 4.18, KDE Plasma) hold nothing.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QDBusPendingCallWatcher;

namespace platform {

class SessionState;

class IInhibitor {
public:
    virtual ~IInhibitor() = default;
    // Holds the end of the session back, the desktop showing reason beside the program's name, or
    // lets it go (no reason). Holding with the reason held already does nothing.
    virtual void Hold(const std::optional<QString>& reason) = 0;
    // Whether the desktop has the hold now: its dialog then asks the user about the job.
    virtual bool Holds() const = 0;
};

// Holds nothing: for a form that has no session manager to talk to.
IInhibitor& NoInhibitor();

// org.gnome.SessionManager's Inhibit on the session bus, as the application "kyd32" whatever path
// started it, for a log-out (which covers power-off and reboot there). Every call is made without
// waiting for its answer; a hold let go before the session manager's cookie came is let go when it
// comes. The session manager lets go of the holds of a program that leaves the bus. Nothing is held
// while the session ends (its account says so), and the hold wanted comes back once it runs again.
class DBusInhibitor : public QObject, public IInhibitor {
public:
    // toplevel: the window's X id, asked at each hold; 0 where the window is no X window. session:
    // the session's account; one of the inhibitor's own unless given. bus: the name of the
    // connection to the session bus to use; the session bus itself unless given.
    explicit DBusInhibitor(std::function<std::uint32_t()> toplevel, SessionState* session = nullptr,
                           QString bus = {});
    ~DBusInhibitor() override;
    DBusInhibitor(const DBusInhibitor&) = delete;
    DBusInhibitor& operator=(const DBusInhibitor&) = delete;

    void Hold(const std::optional<QString>& reason) override;
    bool Holds() const override { return cookie_.has_value(); }

    // The session ends now: tells the account, lets go of the hold and holds nothing until the
    // session runs again, and returns once the session manager has taken that. mate-session, unlike
    // gnome-session and cinnamon-session, still counts a hold after the user has confirmed the end
    // in its dialog, and then waits out its phase timeout (30 s) when the last application answers
    // while a hold is there.
    void EndOfSession();

    // Inhibit's flags: a log-out. gnome-session, mate-session and cinnamon-session check this one
    // flag before every end of the session; the others (user switching, suspending, idleness,
    // automounting) end nothing.
    static constexpr std::uint32_t kLogOut = 1;
    // The wait for a cookie.
    static constexpr int InhibitTimeoutMs = 25 * 1000;

private:
    // Holds what is wanted, or nothing while the session ends.
    void Apply();
    void LetGoNow();
    void Arrived(QDBusPendingCallWatcher* watcher);
    void Uninhibit(std::uint32_t cookie);

    QDBusConnection Bus() const;

    std::function<std::uint32_t()> toplevel_;
    std::unique_ptr<SessionState> own_; // the account, when none was given
    SessionState& session_;
    QString bus_;
    std::optional<QString> wanted_;            // the hold that the job wants
    std::optional<QString> reason_;            // the hold asked for, or held
    QDBusPendingCallWatcher* asked_ = nullptr; // the Inhibit on its way for reason_
    std::optional<std::uint32_t> cookie_;      // the hold the session manager has for reason_
};

} // namespace platform
