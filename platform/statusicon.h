#pragma once
// The armed job at a glance: a status icon in the panel's tray, with the minutes left in its picture,
// its tooltip, its menu's first line and (on Ubuntu's AppIndicator) a label beside it. Shown as a
// StatusNotifierItem of our own while a StatusNotifierWatcher runs on the session bus, as an XEmbed
// tray icon while none does; where no tray runs, nothing is shown.
#include "platform/jobaction.h"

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
class QAction;
class QSystemTrayIcon;

namespace platform {

class DBusStatusItem;

// The kinds of job, numbered as the window's list of jobs numbers them.
enum class JobKind { PowerOff = 0, LogOut = 1, Reboot = 2 };

// What the icon says of the armed job.
struct JobStatus {
    QString job;                      // as the window's list of jobs names it
    QString at;                       // its time, as the warning names it
    std::int64_t secondsLeft = 0;     // until the job's minute begins
    bool canPostpone = false;         // "+10 минут" is offered
    JobKind kind = JobKind::PowerOff; // drawn in the picture's colour and shape
    bool operator==(const JobStatus&) const = default;
};

// An entry of the icon's menu.
struct StatusAction {
    JobAction key; // what onAction is told
    QString label; // what the user sees
    bool operator==(const StatusAction&) const = default;
};

// The tooltip: the job and its time as the warning names them, then the whole minutes left.
QString StatusToolTip(const JobStatus& status);
// The same in one line: the menu's first, informational entry.
QString StatusHeadline(const JobStatus& status);
// The whole minutes left alone: the label that AppIndicator shows beside the icon.
QString StatusLabel(const JobStatus& status);
// The minutes left as the picture writes them: "25", "<1" in the last minute, hours and minutes on
// two lines from 100 minutes on ("1ч" over "40"; the smallest picture has room for the hours alone).
QStringList StatusBadge(const JobStatus& status);
// The menu's entries that act, in order: Show, Stop, and Later where the job can be put off.
std::vector<StatusAction> StatusMenu(const JobStatus& status);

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
    // Shows the job shown_ as the item or as the XEmbed icon, or takes the icon away.
    void Present();
    void ShowEmbedded(const JobStatus& status);
    void HideEmbedded();
    void PopUpMenu();
    void FillMenu(const JobStatus& status);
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
    QAction* headline_ = nullptr;
    std::vector<std::pair<JobAction, QAction*>> actions_; // by key
    std::optional<JobStatus> embeddedShows_;
    std::optional<JobStatus> shown_;
    std::function<void(JobAction)> onAction_;
};

} // namespace platform
