#pragma once
// Other applications that hold the end of the session back (an editor with an unsaved document):
// the desktop's session manager lists them (org.gnome.SessionManager on GNOME, MATE and Cinnamon),
// and a job that nobody watches must not start an end that the desktop would then force under the
// lock screen or leave hanging.
#include <QObject>

class QDBusMessage;
class QDBusPendingCall;
#include <QString>
#include <functional>
#include <vector>

namespace platform {

// An application that holds a log-out back, as the session manager lists it.
struct EndHolder {
    QString application; // its application id
    QString reason;
    bool operator==(const EndHolder&) const = default;
};
using OnHolders = std::function<void(const std::vector<EndHolder>&)>;

class IEndHolders {
public:
    virtual ~IEndHolders() = default;
    // Calls answered once, from the event loop, with the applications that hold the end back now;
    // none where no session manager lists any.
    virtual void Ask(OnHolders answered) = 0;
};

// Knows of no holder, and says so at once: for a form that has no session manager to ask.
IEndHolders& NoEndHolders();

// org.gnome.SessionManager's GetInhibitors on the session bus, each inhibitor's flags, application
// id and reason, all without waiting: the holds of a log-out (flag 1, which covers power-off and
// reboot there), kyd32's own left out. No session manager, or one that does not answer within
// AskTimeoutMs, holds nothing back.
class DBusEndHolders : public QObject, public IEndHolders {
public:
    explicit DBusEndHolders(QString bus = {}) : bus_(std::move(bus)) {}
    void Ask(OnHolders answered) override;
    static constexpr int AskTimeoutMs = 10 * 1000;

private:
    void Await(const QDBusMessage& message, std::function<void(const QDBusPendingCall&)> then);

    QString bus_;
};

} // namespace platform
