#include "platform/statusicon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <algorithm>
#include <utility>

namespace {

class NoIcon : public platform::IStatusIcon {
public:
    void Show(const std::optional<platform::JobStatus>&, std::function<void(platform::JobAction)>) override {}
};

} // namespace

namespace platform {

QString StatusToolTip(const JobStatus& status)
{
    const std::int64_t minutes = status.secondsLeft / 60;
    const QString left = minutes < 1 ? QStringLiteral("осталось меньше минуты")
                                     : QStringLiteral("осталось %1 мин").arg(minutes);
    return status.job + QStringLiteral(" в ") + status.at + u'\n' + left;
}

std::vector<StatusAction> StatusMenu(const JobStatus& status)
{
    std::vector<StatusAction> entries{{JobAction::Show, QStringLiteral("Показать окно")},
                                      {JobAction::Stop, kStopWord}};
    if (status.canPostpone)
        entries.push_back({JobAction::Later, kLaterWord});
    return entries;
}

IStatusIcon& NoStatusIcon()
{
    static NoIcon none;
    return none;
}

QtStatusIcon::QtStatusIcon(QIcon picture) : picture_(std::move(picture)) {}

QtStatusIcon::~QtStatusIcon() = default;

void QtStatusIcon::Show(const std::optional<JobStatus>& status, std::function<void(JobAction)> onAction)
{
    onAction_ = std::move(onAction);
    if (!status) {
        if (icon_)
            icon_->hide();
        shown_.reset();
        trayAsked_ = false;
        return;
    }
    const bool sameWords = shown_ && StatusToolTip(*shown_) == StatusToolTip(*status) &&
                           StatusMenu(*shown_) == StatusMenu(*status);
    shown_ = status;
    if (sameWords)
        return;
    if (!icon_) {
        // Asked once a job: the answer may take a call on the session bus.
        if (std::exchange(trayAsked_, true) || !QSystemTrayIcon::isSystemTrayAvailable())
            return;
        Make();
    }
    const std::vector<StatusAction> offered = StatusMenu(*status);
    for (const auto& entry : actions_) {
        const JobAction key = entry.first;
        entry.second->setVisible(
            std::ranges::any_of(offered, [&key](const StatusAction& a) { return a.key == key; }));
    }
    icon_->setToolTip(StatusToolTip(*status));
    icon_->show();
}

void QtStatusIcon::Make()
{
    menu_ = std::make_unique<QMenu>();
    // Every entry there is, made once; the ones a job does not offer are hidden.
    for (const StatusAction& entry : StatusMenu(JobStatus{{}, {}, 0, true})) {
        QAction* action = menu_->addAction(entry.label);
        // Queued, like the click: the action may take the icon and its menu away, which must wait
        // until the tray has finished delivering it.
        connect(
            action, &QAction::triggered, this, [this, key = entry.key] { Act(key); }, Qt::QueuedConnection);
        actions_.emplace_back(entry.key, action);
    }
    icon_ = std::make_unique<QSystemTrayIcon>(picture_);
    icon_->setContextMenu(menu_.get());
    connect(
        icon_.get(), &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                Act(JobAction::Click);
        },
        Qt::QueuedConnection);
}

void QtStatusIcon::Act(JobAction key)
{
    // A copy: the action may show another status, which replaces onAction_.
    if (const auto action = onAction_; action && shown_)
        action(key);
}

} // namespace platform
