#pragma once
// The armed job as a StatusNotifierItem of our own on the session bus (org.kde.StatusNotifierItem,
// its menu over com.canonical.dbusmenu), the way Plasma, Xfce, MATE, LXQt, Cinnamon and Ubuntu's
// AppIndicator host tray icons. While a job is armed the item owns a bus name of its own, and its
// objects answer only while it does: the watcher and the panels see it go when the name is given
// back, and nothing is left behind for a host that scans the bus. No call waits for an answer.
#include "platform/glance/jobstatus.h"
#include "platform/glance/traycallers.h"

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QDBusMessage;

namespace platform {

class DBusMenu;
class StatusItemObject;

class DBusStatusItem : public QObject {
    Q_OBJECT

public:
    // picture: the program's own, for the tooltip; onAction: a menu entry picked, or Click, by the
    // tray (TrayCallers).
    DBusStatusItem(QDBusConnection bus, const QIcon& picture, std::function<void(JobAction)> onAction);
    ~DBusStatusItem() override;
    // Shows the job: the first time it asks for its name, puts its objects on the bus once the name
    // is its own and registers with the watcher; after that it changes the picture, the words and
    // the menu in place.
    void Show(const JobStatus& status);
    // Takes the item away: Passive first, then its objects, then its name.
    void Hide();
    // The watcher's owner now (a unique name), none when no watcher runs. A shown item registers
    // with each watcher that comes.
    void SetWatcher(const QString& owner);

    static const QString kWatcherService;
    // The longest wait before a dropped item registers again.
    static constexpr int kLongestRetryMs = 8000;

private slots:
    void ItemUnregistered(const QString& item, const QDBusMessage& message);

private:
    enum class Name { None, Asked, Owned };

    void AskForName();
    void NameAnswered(bool owned);
    void LearnWhetherLabelled();
    void Register();
    // Registers again after a wait that grows with each time in a row.
    void RetryLater();
    bool Registrable() const;

    QDBusConnection bus_;
    QString name_;
    std::unique_ptr<StatusItemObject> object_;
    std::unique_ptr<DBusMenu> menu_;
    TrayCallers callers_;
    std::function<void(JobAction)> onAction_;
    Name nameState_ = Name::None;
    bool wanted_ = false;
    QString watcher_;
    // Whether the watcher's owner is GNOME Shell, which shows AppIndicator's label: unknown until
    // the bus has said.
    std::optional<bool> labelled_;
    QTimer retry_;
    int drops_ = 0;
};

} // namespace platform
