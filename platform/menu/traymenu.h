#pragma once
// The icon's menu as each tray draws it, from the one layout of the job's status: the entries of
// the D-Bus menu, and the XEmbed icon's own QMenu.
#include "platform/glance/jobstatus.h"
#include "platform/menu/dbusmenu.h"

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace platform {

// The D-Bus menu's entries, each line with an id of its own that stays for the line's life.
std::vector<DBusMenuEntry> StatusMenuEntries(const JobStatus& status);
// The action of the D-Bus menu's entry id, or none for the lines that do not act.
std::optional<JobAction> StatusMenuAction(int id);

// Draws the job's menu into menu: the first time makes its entries (onPick runs, queued, with the
// action of the entry picked), after that changes them in place.
void DrawStatusMenu(QMenu& menu, const JobStatus& status, const std::function<void(JobAction)>& onPick);

} // namespace platform
