#pragma once
// The armed job as a StatusNotifierItem of our own on the session bus (org.kde.StatusNotifierItem,
// its menu over com.canonical.dbusmenu), the way Plasma, Xfce, MATE, Cinnamon and Ubuntu's
// AppIndicator host tray icons. The item owns a bus name of its own while it is shown: the watcher
// and the panels see it go when that name is given back. No call waits for an answer.
#include "platform/glance/jobstatus.h"
#include "platform/tray/dbusmenu.h"

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class DBusMenu;
class StatusItemObject;

// The item's menu: a line naming the job, its time and the minutes left, then every action there is,
// those the job does not offer hidden, so that the layout stays the same while the job is armed.
std::vector<DBusMenuEntry> StatusMenuEntries(const JobStatus& status);

class DBusStatusItem : public QObject {
    Q_OBJECT

public:
    // picture: the program's own, for the tooltip; onAction: a menu entry picked, or Click.
    DBusStatusItem(const QIcon& picture, std::function<void(JobAction)> onAction);
    ~DBusStatusItem() override;
    // Shows the job: the first time it asks for its name and registers with the watcher, after that
    // it changes the picture, the words and the menu in place.
    void Show(const JobStatus& status);
    // Takes the item away: gives its name back.
    void Hide();
    // A watcher came (back): a shown item registers with it.
    void WatcherAppeared();

    static const QString kWatcherService;

private:
    enum class Name { None, Asked, Owned };

    void AskForName();
    void NameAnswered(bool owned);
    void Register();

    QDBusConnection bus_;
    QString name_;
    std::unique_ptr<StatusItemObject> object_;
    std::unique_ptr<DBusMenu> menu_;
    bool objectsOnBus_ = false;
    Name nameState_ = Name::None;
    bool wanted_ = false;
    std::function<void(JobAction)> onAction_;
};

} // namespace platform
