#include "platform/sni/trayitem.h"

#include "platform/menu/dbusmenu.h"
#include "platform/menu/traymenu.h"
#include "platform/process/bussignal.h"
#include "platform/sni/itemobject.h"
#include "platform/sni/sniwire.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

const QString kMenuPath = QStringLiteral("/StatusNotifierItem/Menu");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// GNOME Shell's name: Ubuntu's AppIndicator runs inside the shell, which draws the label beside
// the picture. mate-panel draws it instead of the picture, Plasma, Xfce and LXQt not at all.
const QString kShellService = QStringLiteral("org.gnome.Shell");
constexpr int kFirstRetryMs = 500;

QDBusMessage BusCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

void Complain(const QString& what, QString error)
{
    error.replace(u'\n', u' ');
    std::fprintf(stderr, "kyd32: the status icon %s: %s\n", qPrintable(what), qPrintable(error));
    std::fflush(stderr);
}

} // namespace

namespace platform {

const QString DBusStatusItem::kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

DBusStatusItem::DBusStatusItem(QDBusConnection bus, const QIcon& picture,
                               std::function<void(JobAction)> onAction)
    : bus_(std::move(bus)),
      name_(QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid())),
      callers_(bus_), onAction_(std::move(onAction))
{
    SniPixmaps tipPicture;
    if (!picture.isNull())
        tipPicture << SniPixmapOf(picture.pixmap(32).toImage());
    const auto act = [this](JobAction key) { onAction_(key); };
    object_ = std::make_unique<StatusItemObject>(bus_, tipPicture, [this, act](const QString& sender) {
        callers_.IfFromTray(sender, [act] { act(JobAction::Click); });
    });
    menu_ = std::make_unique<DBusMenu>(bus_, kMenuPath, [this, act](int id, const QString& sender) {
        if (const std::optional<JobAction> key = StatusMenuAction(id))
            callers_.IfFromTray(sender, [act, key] { act(*key); });
    });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &DBusStatusItem::Register);
    SubscribeToSignal(bus_, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierItemUnregistered"),
                      this, SLOT(ItemUnregistered(QString, QDBusMessage)));
}

DBusStatusItem::~DBusStatusItem()
{
    Hide();
}

void DBusStatusItem::Show(const JobStatus& status)
{
    object_->Show(status);
    menu_->SetEntries(StatusMenuEntries(status));
    wanted_ = true;
    if (nameState_ == Name::None)
        AskForName();
}

void DBusStatusItem::Hide()
{
    wanted_ = false;
    retry_.stop();
    drops_ = 0;
    if (nameState_ != Name::Owned)
        return; // a name on its way is given back when it comes
    nameState_ = Name::None;
    object_->SetLive(false);
    bus_.unregisterObject(kMenuPath);
    bus_.unregisterObject(StatusItemObject::kPath);
    bus_.send(BusCall(QStringLiteral("ReleaseName")) << name_);
}

void DBusStatusItem::SetWatcher(const QString& owner)
{
    if (owner == watcher_)
        return;
    watcher_ = owner;
    callers_.SetWatcher(owner);
    labelled_.reset();
    retry_.stop();
    drops_ = 0;
    if (!owner.isEmpty())
        LearnWhetherLabelled();
}

void DBusStatusItem::AskForName()
{
    nameState_ = Name::Asked;
    // Not queued behind another owner: the name is this process's own.
    auto* watcher = new QDBusPendingCallWatcher(
        bus_.asyncCall(BusCall(QStringLiteral("RequestName")) << name_ << 4U), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        if (reply.isError())
            Complain(QStringLiteral("could not be shown"), reply.error().message());
        // 1: now the owner; 4: the owner already.
        NameAnswered(!reply.isError() && (reply.value() == 1 || reply.value() == 4));
    });
}

void DBusStatusItem::NameAnswered(bool owned)
{
    nameState_ = owned ? Name::Owned : Name::None;
    if (!owned)
        return;
    if (!wanted_) {
        // Taken away while the name was on its way: given back, with nothing on the bus.
        nameState_ = Name::None;
        bus_.send(BusCall(QStringLiteral("ReleaseName")) << name_);
        return;
    }
    if (!bus_.registerVirtualObject(StatusItemObject::kPath, object_.get()) ||
        !bus_.registerVirtualObject(kMenuPath, menu_.get())) {
        Complain(QStringLiteral("could not be shown"), bus_.lastError().message());
        bus_.unregisterObject(StatusItemObject::kPath);
        return;
    }
    object_->SetLive(true);
    Register();
}

void DBusStatusItem::LearnWhetherLabelled()
{
    auto* watcher = new QDBusPendingCallWatcher(
        bus_.asyncCall(BusCall(QStringLiteral("GetNameOwner")) << kShellService), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, asked = watcher_](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (asked != watcher_)
                    return; // another watcher came meanwhile, and is asked about itself
                const QDBusPendingReply<QString> reply = *call;
                labelled_ = !reply.isError() && reply.value() == watcher_;
                object_->SetLabelled(*labelled_);
                Register();
            });
}

bool DBusStatusItem::Registrable() const
{
    return wanted_ && nameState_ == Name::Owned && !watcher_.isEmpty() && labelled_.has_value();
}

void DBusStatusItem::Register()
{
    if (!Registrable())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"))
                        << name_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, asked = watcher_](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                if (!answer->isError()) {
                    // For hosts that take the label only from the signal, not at their first read.
                    if (Registrable() && *labelled_)
                        object_->SendLabel();
                    return;
                }
                // A watcher that went meanwhile is no fault: the next one is registered with when it
                // comes. One that refused is asked again, as after a drop; said once.
                if (answer->error().type() == QDBusError::ServiceUnknown || asked != watcher_)
                    return;
                if (drops_ == 0)
                    Complain(QStringLiteral("could not be registered"), answer->error().message());
                RetryLater();
            });
}

void DBusStatusItem::RetryLater()
{
    if (!Registrable() || retry_.isActive())
        return;
    retry_.start(std::min(kFirstRetryMs << std::min(drops_, 4), kLongestRetryMs));
    ++drops_;
}

void DBusStatusItem::ItemUnregistered(const QString& item, const QDBusMessage& message)
{
    if (!SentBy(message, watcher_))
        return;
    // KDE's watcher names an item "service/path", GNOME's AppIndicator by its service alone or
    // "unique name@path".
    const QString service = item.section(u'/', 0, 0).section(u'@', 0, 0);
    if (service != name_ && service != bus_.baseService())
        return;
    // The host dropped the item while the job is armed (AppIndicator may, right after the
    // registration): again, after a wait that grows while it keeps dropping it.
    RetryLater();
}

} // namespace platform
