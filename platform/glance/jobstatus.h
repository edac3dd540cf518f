#pragma once
// What the status icon says of the armed job, in each of the places a tray shows it: plain values in,
// words out, shared by the D-Bus item, its picture and the XEmbed icon.
#include "platform/glance/jobaction.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace platform {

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

// A line of the icon's menu as both menus draw it.
struct StatusMenuLine {
    enum class Kind { Headline, Separator, Action };
    Kind kind = Kind::Action;
    JobAction key = JobAction::Show; // an action's
    QString label;
    bool shown = true;
    bool operator==(const StatusMenuLine&) const = default;
};
// The whole menu: a line naming the job, its time and the minutes left (for reading, not for
// picking), a separator, then every action there is, those the job does not offer hidden, so that
// the lines stay the same while the job is armed and a menu is changed in place.
std::vector<StatusMenuLine> StatusMenuLayout(const JobStatus& status);

} // namespace platform
