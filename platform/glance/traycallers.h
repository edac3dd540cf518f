#pragma once
// Whose calls may act on the armed job from outside the window. The warning's actions count only
// from the notification server that was called (DBusNotification listens to that name alone); the
// tray's only from the tray itself: the StatusNotifierWatcher's owner and the connections that own
// a host's name (org.kde.StatusNotifierHost-*), the panels that draw the icon. Any program on the
// session bus may read what the icon shows; none other may stop or put off the job through it.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

namespace platform {

class TrayCallers : public QObject {
public:
    explicit TrayCallers(QDBusConnection bus);
    // The watcher's present owner (a unique name), or none.
    void SetWatcher(const QString& owner);
    // Runs act once sender (a unique name) is known to be the tray: at once for the watcher's
    // owner, after the bus has named the hosts' owners for another connection; never for anyone
    // else. Asks the bus without waiting.
    void IfFromTray(const QString& sender, std::function<void()> act);

    static bool IsHostName(const QString& name);

private:
    void AskHostOwners(const QString& sender, std::function<void()> act);

    QDBusConnection bus_;
    QString watcher_;
};

} // namespace platform
