#include "platform/tray/statusicon.h"

#include "platform/glance/traypicture.h"
#include "platform/menu/traymenu.h"
#include "platform/sni/trayitem.h"

#include <QAction>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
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
    item_ = std::make_unique<DBusStatusItem>(bus, picture_, [this](JobAction key) { Act(key); });
    // A watcher that comes later, or comes back: the item registers with it.
    connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) { WatcherIs(owner); });
    QDBusMessage ask = QDBusMessage::createMethodCall(
                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"))
                       << DBusStatusItem::kWatcherService;
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        // A change of owner seen meanwhile is newer than this answer.
        if (watcherState_ != Watcher::Unknown)
            return;
        const QDBusPendingReply<QString> reply = *answer;
        WatcherIs(reply.isError() ? QString() : reply.value());
    });
}

void QtStatusIcon::WatcherIs(const QString& owner)
{
    watcherState_ = owner.isEmpty() ? Watcher::Absent : Watcher::Present;
    item_->SetWatcher(owner);
    Present();
}

void QtStatusIcon::Present()
{
    if (!shown_) {
        if (item_)
            item_->Hide();
        HideEmbedded();
        return;
    }
    // The item owns its name whenever a job is armed, so that a watcher that comes later finds it
    // under that name when it looks round the bus, and registers it once.
    if (item_)
        item_->Show(*shown_);
    if (watcherState_ == Watcher::Absent)
        ShowEmbedded(*shown_);
    else
        HideEmbedded();
}

void QtStatusIcon::ShowEmbedded(const JobStatus& status)
{
    // XEmbed is X11's: elsewhere Qt's icon would only look for a tray that cannot be there.
    if (QGuiApplication::platformName() != u"xcb")
        return;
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
        DrawStatusMenu(*menu_, status, [this](JobAction key) { Act(key); });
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
    if (!menu_)
        menu_ = std::make_unique<QMenu>();
    DrawStatusMenu(*menu_, *embeddedShows_, [this](JobAction key) { Act(key); });
    menu_->popup(QCursor::pos());
}

void QtStatusIcon::Act(JobAction key)
{
    // A copy: the action may show another status, which replaces onAction_.
    if (const auto action = onAction_; action && shown_)
        action(key);
}

} // namespace platform
