#pragma once
// The armed job at a glance: a status icon in the panel's tray (StatusNotifierItem over D-Bus, or
// the older XEmbed tray, whichever the desktop runs), with the time left and a menu. Where no tray
// runs, nothing is shown.
#include "platform/jobaction.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace platform {

// What the icon says of the armed job.
struct JobStatus {
    QString job;                  // as the window's list of jobs names it
    QString at;                   // its time, as the warning names it
    std::int64_t secondsLeft = 0; // until the job's minute begins
    bool canPostpone = false;     // "+10 минут" is offered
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
// The menu's entries, in order: Show, Stop, and Later where the job can be put off.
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
    explicit QtStatusIcon(QIcon picture);
    ~QtStatusIcon() override;
    void Show(const std::optional<JobStatus>& status, std::function<void(JobAction)> onAction) override;

private:
    void Make();
    void Act(JobAction key);

    QIcon picture_;
    // Made at the first job shown, and only where a tray runs: a program that arms nothing, or has no
    // tray to show it in, never loads the tray's code.
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::vector<std::pair<JobAction, QAction*>> actions_; // by key
    bool trayAsked_ = false;                              // whether a tray runs, asked for the job shown
    std::optional<JobStatus> shown_;
    std::function<void(JobAction)> onAction_;
};

} // namespace platform
