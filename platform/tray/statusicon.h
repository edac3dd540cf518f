#pragma once
// The armed job at a glance: a status icon in the panel's tray, with the minutes left in its picture,
// its tooltip, its menu's first line and (on Ubuntu's AppIndicator) a label beside it. Shown as a
// StatusNotifierItem of our own while a StatusNotifierWatcher runs on the session bus, as an XEmbed
// tray icon while none does; where no tray runs, nothing is shown.
#include "platform/glance/jobstatus.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

namespace platform {

class DBusStatusItem;

class IStatusIcon {
public:
    virtual ~IStatusIcon() = default;
    // Shows the job, or no icon for no job. onAction runs with the key of the menu entry picked,
    // or Click for a click on the icon itself. Showing what is shown already does nothing.
    virtual void Show(const std::optional<JobStatus>& status, std::function<void(JobAction)> onAction) = 0;
};

// Shows nothing: for a form that has no tray to talk to.
IStatusIcon& NoStatusIcon();

class QtStatusIcon : public QObject, public IStatusIcon {
    Q_OBJECT

public:
    // picture: the program's own, beside the words of the tooltip where the panel shows one.
    explicit QtStatusIcon(QIcon picture);
    ~QtStatusIcon() override;
    // No job takes the icon away once the event at hand is handled: a job stopped and armed again
    // in one go (+10 минут) keeps its icon, changed in place.
    void Show(const std::optional<JobStatus>& status, std::function<void(JobAction)> onAction) override;

private:
    enum class Watcher { Unknown, Absent, Present };

    // Follows the StatusNotifierWatcher on the session bus: whether one runs, and each that comes.
    void Watch();
    // The watcher's owner (a unique name), or none: no watcher runs.
    void WatcherIs(const QString& owner);
    // Shows the job shown_ as the item or as the XEmbed icon, or takes the icon away.
    void Present();
    void ShowEmbedded(const JobStatus& status);
    void HideEmbedded();
    void PopUpMenu();
    void Act(JobAction key);

    QIcon picture_;
    // Made at the first job shown: a program that arms nothing never loads the tray's code.
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    Watcher watcherState_ = Watcher::Unknown;
    std::unique_ptr<DBusStatusItem> item_;
    // The XEmbed icon, made the first time no watcher runs and kept: Qt decides once, when the first
    // one is made, whether its icons go over D-Bus, and that answer must be "no". Its menu is made
    // at the first right click.
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> embedded_;
    std::optional<JobStatus> embeddedShows_;
    std::optional<JobStatus> shown_;
    std::function<void(JobAction)> onAction_;
};

} // namespace platform
