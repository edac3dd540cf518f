#include "platform/glance/notification.h"

#include "platform/process/bussignal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QVariantMap>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The "image-data" hint: raw RGBA rows, for servers that cannot find the icon by its name.
struct ImageData {
    int width = 0;
    int height = 0;
    int rowstride = 0;
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ImageData& image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowstride << image.hasAlpha << image.bitsPerSample
             << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ImageData& image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowstride >> image.hasAlpha >> image.bitsPerSample >>
        image.channels >> image.data;
    argument.endStructure();
    return argument;
}

ImageData ImageDataOf(const QImage& picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    ImageData image;
    image.width = rgba.width();
    image.height = rgba.height();
    image.rowstride = static_cast<int>(rgba.bytesPerLine());
    image.data = QByteArray(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes());
    return image;
}

void Complain(QString error)
{
    error.replace(u'\n', u' ');
    std::fprintf(stderr, "kyd32: the warning could not be shown: %s\n", qPrintable(error));
    std::fflush(stderr);
}

class Silent : public platform::INotification {
public:
    void Show(const platform::Notice&, std::function<void(const QString&)>) override {}
    void Withdraw() override {}
};

} // namespace

Q_DECLARE_METATYPE(ImageData)

namespace platform {

INotification& NoNotification()
{
    static Silent silent;
    return silent;
}

DBusNotification::DBusNotification(QImage picture) : picture_(std::move(picture))
{
    qDBusRegisterMetaType<ImageData>();
}

void DBusNotification::Show(const Notice& notice, std::function<void(const QString& key)> onAction)
{
    Withdraw();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Complain(bus.lastError().message().isEmpty() ? QStringLiteral("no session bus")
                                                     : bus.lastError().message());
        return;
    }
    if (!subscribed_) {
        subscribed_ = SubscribeToSignal(bus, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                        SLOT(ActionInvoked(uint, QString, QDBusMessage)));
    }

    QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar{2})},
                      {QStringLiteral("desktop-entry"), QStringLiteral("kyd32")}};
    if (!picture_.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(ImageDataOf(picture_)));
    QStringList actions;
    keys_.clear();
    for (const Notice::Action& action : notice.actions) {
        actions << action.key << action.label;
        keys_ << action.key;
    }
    // Who serves the notice: a reply does not always name its sender (Qt 6.8 leaves it empty), so
    // the bus daemon is asked. It answers this before it routes the Notify that follows, to the
    // owner it names.
    server_.clear();
    QDBusMessage ask = QDBusMessage::createMethodCall(
                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"))
                       << kService;
    asking_ = new QDBusPendingCallWatcher(bus.asyncCall(ask, NotifyTimeoutMs), this);
    connect(asking_, &QDBusPendingCallWatcher::finished, this, &DBusNotification::OwnerArrived);

    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // No expiry: the notice stays until the job fires or stops, which withdraws it.
    message << QStringLiteral("kyd32") << 0U << QStringLiteral("kyd32") << notice.summary << notice.body
            << actions << hints << 0;

    coming_ = new QDBusPendingCallWatcher(bus.asyncCall(message, NotifyTimeoutMs), this);
    connect(coming_, &QDBusPendingCallWatcher::finished, this, &DBusNotification::Arrived);
    onAction_ = std::move(onAction);
}

void DBusNotification::Withdraw()
{
    onAction_ = nullptr;
    if (coming_)
        withdrawn_.push_back(std::exchange(coming_, nullptr)); // closed when its id arrives
    if (id_ != 0)
        Close(std::exchange(id_, 0U));
}

void DBusNotification::Arrived(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    const bool shown = watcher == coming_;
    if (shown)
        coming_ = nullptr;
    else
        std::erase(withdrawn_, watcher);
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        Complain(reply.error().name() + QStringLiteral(": ") + reply.error().message());
        if (shown)
            onAction_ = nullptr;
        return;
    }
    if (shown)
        id_ = reply.value();
    else
        Close(reply.value());
}

void DBusNotification::OwnerArrived(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    if (watcher != asking_)
        return; // asked for a notice shown before
    asking_ = nullptr;
    const QDBusPendingReply<QString> reply = *watcher;
    if (reply.isValid())
        server_ = reply.value();
}

void DBusNotification::Close(uint id)
{
    std::erase_if(closing_, [](const QDBusPendingCall& call) { return call.isFinished(); });
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    message << id;
    // Its answer does not matter: the notice may have gone already.
    closing_.push_back(QDBusConnection::sessionBus().asyncCall(message, CloseTimeoutMs));
}

void DBusNotification::ActionInvoked(uint id, const QString& action, const QDBusMessage& message)
{
    // Only the server that shows the notice can act on it: the ids of another are not the same.
    if (id == 0 || id != id_ || !SentBy(message, server_) || !keys_.contains(action) || !onAction_)
        return;
    // The server takes the notice away itself once an action is picked.
    id_ = 0;
    std::exchange(onAction_, nullptr)(action);
}

void DBusNotification::Finish()
{
    Withdraw();
    // The bus's own thread finishes the calls; the event loop is not needed for that.
    const QDeadlineTimer bound(FinishBoundMs);
    const auto finished = [&bound](const QDBusPendingCall& call) {
        while (!call.isFinished() && !bound.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return call.isFinished();
    };
    for (QDBusPendingCallWatcher* watcher : std::exchange(withdrawn_, {})) {
        disconnect(watcher, nullptr, this, nullptr);
        if (!finished(*watcher))
            continue;
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isValid())
            Close(reply.value());
    }
    for (const QDBusPendingCall& call : std::exchange(closing_, {}))
        finished(call);
}

} // namespace platform
