/*
 * Puts the state of the armed job into words and menu lines. The tooltip and the headline share
 * StatusLabel's wording of the time left, while the badge has a shorter form of its own.
 * StatusMenu lists the actions on offer now, and StatusMenuLayout builds the whole menu from it.
 */
#include "platform/glance/jobstatus.h"

#include <algorithm>

namespace platform {

QString StatusToolTip(const JobStatus& status)
{
    return status.job + QStringLiteral(" в ") + status.at + u'\n' + QStringLiteral("осталось ") +
           StatusLabel(status);
}

QString StatusHeadline(const JobStatus& status)
{
    return status.job + QStringLiteral(" в ") + status.at + QStringLiteral(" : осталось ") +
           StatusLabel(status);
}

QString StatusLabel(const JobStatus& status)
{
    // Whole minutes, rounded down: 119 seconds give 1, and 59 seconds read as less than a minute.
    const std::int64_t minutes = status.secondsLeft / 60;
    return minutes < 1 ? QStringLiteral("меньше минуты") : QStringLiteral("%1 мин").arg(minutes);
}

QStringList StatusBadge(const JobStatus& status)
{
    const std::int64_t minutes = status.secondsLeft / 60;
    if (minutes < 1)
        return {QStringLiteral("<1")};
    if (minutes < 100)
        return {QString::number(minutes)};
    // 125 minutes give "2ч" and "05", the minutes padded to two digits.
    return {QStringLiteral("%1ч").arg(minutes / 60),
            QStringLiteral("%1").arg(minutes % 60, 2, 10, QChar(u'0'))};
}

std::vector<StatusAction> StatusMenu(const JobStatus& status)
{
    std::vector<StatusAction> entries{{JobAction::Show, QStringLiteral("Показать окно")},
                                      {JobAction::Stop, kStopWord}};
    if (status.canPostpone)
        entries.push_back({JobAction::Later, kLaterWord});
    return entries;
}

std::vector<StatusMenuLine> StatusMenuLayout(const JobStatus& status)
{
    using Kind = StatusMenuLine::Kind;
    std::vector<StatusMenuLine> lines{{Kind::Headline, JobAction::Show, StatusHeadline(status), true},
                                      {Kind::Separator, JobAction::Show, {}, true}};
    const std::vector<StatusAction> offered = StatusMenu(status);
    // Walks the entries of a job that can be postponed, so that the lines keep their number and
    // order: without canPostpone the Later line is still there, with shown false.
    for (const StatusAction& entry : StatusMenu(JobStatus{{}, {}, 0, true})) {
        const bool shown = std::ranges::find(offered, entry.key, &StatusAction::key) != offered.end();
        lines.push_back({Kind::Action, entry.key, entry.label, shown});
    }
    return lines;
}

} // namespace platform
