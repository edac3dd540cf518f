#include "platform/menu/traymenu.h"

#include <QAction>
#include <QMenu>

namespace {

// The ids of the D-Bus menu: the headline, the separator, then the actions after their keys.
constexpr int kHeadlineId = 1;
constexpr int kSeparatorId = 2;
constexpr int kActionIds = 10;

} // namespace

namespace platform {

std::vector<DBusMenuEntry> StatusMenuEntries(const JobStatus& status)
{
    std::vector<DBusMenuEntry> entries;
    for (const StatusMenuLine& line : StatusMenuLayout(status)) {
        switch (line.kind) {
        case StatusMenuLine::Kind::Headline:
            entries.push_back({kHeadlineId, line.label, false, line.shown, false});
            break;
        case StatusMenuLine::Kind::Separator:
            entries.push_back({kSeparatorId, {}, true, line.shown, true});
            break;
        case StatusMenuLine::Kind::Action:
            entries.push_back({kActionIds + static_cast<int>(line.key), line.label, true, line.shown, false});
            break;
        }
    }
    return entries;
}

std::optional<JobAction> StatusMenuAction(int id)
{
    if (id < kActionIds || id > kActionIds + static_cast<int>(JobAction::Click))
        return std::nullopt;
    return static_cast<JobAction>(id - kActionIds);
}

void DrawStatusMenu(QMenu& menu, const JobStatus& status, const std::function<void(JobAction)>& onPick)
{
    const std::vector<StatusMenuLine> lines = StatusMenuLayout(status);
    if (menu.actions().isEmpty()) {
        for (const StatusMenuLine& line : lines) {
            if (line.kind == StatusMenuLine::Kind::Separator) {
                menu.addSeparator();
                continue;
            }
            QAction* action = menu.addAction(QString());
            if (line.kind == StatusMenuLine::Kind::Headline) {
                action->setEnabled(false);
                continue;
            }
            // Queued: the action may take the icon and its menu away.
            QObject::connect(
                action, &QAction::triggered, &menu, [onPick, key = line.key] { onPick(key); },
                Qt::QueuedConnection);
        }
    }
    const QList<QAction*> actions = menu.actions();
    for (qsizetype i = 0; i < actions.size() && i < static_cast<qsizetype>(lines.size()); ++i) {
        if (lines[i].kind != StatusMenuLine::Kind::Separator)
            actions[i]->setText(lines[i].label);
        actions[i]->setVisible(lines[i].shown);
    }
}

} // namespace platform
