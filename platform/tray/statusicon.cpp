#include "platform/tray/statusicon.h"

#include "platform/tray/trayitem.h"
#include "platform/tray/traypicture.h"

#include <QAction>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

class NoIcon : public platform::IStatusIcon {
public:
    void Show(const std::optional<platform::JobStatus>&, std::function<void(platform::JobAction)>) override {}
};

// Whether two statuses show the same: the tooltip, the menu and the picture follow from these.
bool SameLook(const platform::JobStatus& a, const platform::JobStatus& b)
{
    return a.job == b.job && a.at == b.at && a.secondsLeft / 60 == b.secondsLeft / 60 &&
           a.canPostpone == b.canPostpone && a.kind == b.kind;
}

} // namespace

namespace platform {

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
        if (shown_) {
            shown_.reset();
            QTimer::singleShot(0, this, &QtStatusIcon::Present);
        }
        return;
    }
    const bool sameLook = shown_ && SameLook(*shown_, *status);
    shown_ = status;
    if (sameLook)
        return;
    if (!watcher_)
        Watch();
    Present();
}

void QtStatusIcon::Watch()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    watcher_ = std::make_unique<QDBusServiceWatcher>(DBusStatusItem::kWatcherService, bus,
                                                     QDBusServiceWatcher::WatchForOwnerChange);
    if (!bus.isConnected()) {
        watcherState_ = Watcher::Absent;
        return;
    }
    // A watcher that comes later, or comes back: the item registers with it.
    connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                watcherState_ = owner.isEmpty() ? Watcher::Absent : Watcher::Present;
                if (item_ && !owner.isEmpty())
                    item_->WatcherAppeared();
                Present();
            });
    QDBusMessage ask = QDBusMessage::createMethodCall(
                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"))
                       << DBusStatusItem::kWatcherService;
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        const QDBusPendingReply<bool> reply = *answer;
        watcherState_ = !reply.isError() && reply.value() ? Watcher::Present : Watcher::Absent;
        Present();
    });
}

void QtStatusIcon::Present()
{
    if (!shown_ || watcherState_ == Watcher::Unknown) {
        if (item_)
            item_->Hide();
        HideEmbedded();
        return;
    }
    if (watcherState_ == Watcher::Present) {
        if (!item_)
            item_ = std::make_unique<DBusStatusItem>(picture_, [this](JobAction key) { Act(key); });
        item_->Show(*shown_);
        HideEmbedded();
        return;
    }
    if (item_)
        item_->Hide();
    ShowEmbedded(*shown_);
}

void QtStatusIcon::ShowEmbedded(const JobStatus& status)
{
    if (!embedded_) {
        embedded_ = std::make_unique<QSystemTrayIcon>();
        // Queued: the action may take the icon away, which must wait until the tray has finished
        // delivering the click.
        connect(
            embedded_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    Act(JobAction::Click);
                else if (reason == QSystemTrayIcon::Context)
                    PopUpMenu();
            },
            Qt::QueuedConnection);
    }
    if (embeddedShows_ && SameLook(*embeddedShows_, status))
        return;
    embeddedShows_ = status;
    if (menu_)
        FillMenu(status);
    QIcon picture;
    for (const int size : kStatusPictureSizes)
        picture.addPixmap(QPixmap::fromImage(StatusPicture(status, size)));
    embedded_->setIcon(picture);
    embedded_->setToolTip(StatusToolTip(status));
    embedded_->show();
}

void QtStatusIcon::HideEmbedded()
{
    if (menu_)
        menu_->hide();
    if (embedded_)
        embedded_->hide();
    embeddedShows_.reset();
}

void QtStatusIcon::PopUpMenu()
{
    if (!embeddedShows_)
        return;
    // Made at the first right click: an icon waiting for a tray that never comes costs no menu.
    if (!menu_) {
        menu_ = std::make_unique<QMenu>();
        headline_ = menu_->addAction(QString());
        headline_->setEnabled(false);
        menu_->addSeparator();
        // Every entry there is, made once; the ones a job does not offer are hidden.
        for (const StatusAction& entry : StatusMenu(JobStatus{{}, {}, 0, true})) {
            QAction* action = menu_->addAction(entry.label);
            connect(
                action, &QAction::triggered, this, [this, key = entry.key] { Act(key); },
                Qt::QueuedConnection);
            actions_.emplace_back(entry.key, action);
        }
    }
    FillMenu(*embeddedShows_);
    menu_->popup(QCursor::pos());
}

void QtStatusIcon::FillMenu(const JobStatus& status)
{
    headline_->setText(StatusHeadline(status));
    const std::vector<StatusAction> offered = StatusMenu(status);
    for (const auto& entry : actions_) {
        const JobAction key = entry.first;
        entry.second->setVisible(
            std::ranges::any_of(offered, [&key](const StatusAction& a) { return a.key == key; }));
    }
}

void QtStatusIcon::Act(JobAction key)
{
    // A copy: the action may show another status, which replaces onAction_.
    if (const auto action = onAction_; action && shown_)
        action(key);
}

} // namespace platform
