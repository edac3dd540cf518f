#include "platform/session/sessionclient.h"

#include "platform/desktop/gnomesession.h"
#include "platform/process/bussignal.h"
#include "platform/process/display.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <atomic>
#include <utility>

namespace platform {

namespace {

const QString kService = QLatin1String(platform::gnomesession::kService);
const QString kPath = QLatin1String(platform::gnomesession::kPath);
const QString kInterface = QLatin1String(platform::gnomesession::kInterface);
const QString kClientInterface = QStringLiteral("org.gnome.SessionManager.ClientPrivate");

// The wait for the session manager to take an answer.
constexpr int kAnswerTimeoutMs = 10 * 1000;
// The wait for the bus to say whether the session manager is still there, when the display has gone.
constexpr int kStillThereTimeoutMs = 2 * 1000;

// A session manager is listened to: its leaving the bus ends the session.
std::atomic_bool listening{false};

QDBusMessage Call(const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    // Where no session manager runs, none is started.
    message.setAutoStartService(false);
    return message;
}

} // namespace

SessionClient::SessionClient(bool xsmp, std::function<void()> onEnd) : xsmp_(xsmp), onEnd_(std::move(onEnd))
{
}

void SessionClient::Join()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    owner << kService;
    auto* asked = new QDBusPendingCallWatcher(bus.asyncCall(owner, kAnswerTimeoutMs), this);
    connect(asked, &QDBusPendingCallWatcher::finished, this, [this, asked] {
        asked->deleteLater();
        // An error: no session manager runs.
        if (const QDBusPendingReply<QString> reply = *asked; reply.isValid() && !reply.value().isEmpty()) {
            manager_ = reply.value();
            Register();
        }
    });
}

void SessionClient::Register()
{
    // An end called off is told only over D-Bus: heard from the start, it is never missed.
    Watch();
    if (xsmp_)
        return;
    // The id that the session manager gave the program when it started it, as GLib's applications
    // pass it on; not for the programs this one starts.
    const QString startupId = QString::fromLocal8Bit(qgetenv("DESKTOP_AUTOSTART_ID"));
    qunsetenv("DESKTOP_AUTOSTART_ID");
    const QDBusMessage registration =
        Call(kPath, kInterface, QStringLiteral("RegisterClient"), {QStringLiteral("kyd32"), startupId});
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(registration, kAnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // No session manager that takes D-Bus clients: nothing to join.
        if (!reply.isValid())
            return;
        clientPath_ = reply.value().path();
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Each slot heeds only the session manager: anyone on the bus can send to the client's path.
        SubscribeToSignal(bus, clientPath_, kClientInterface, QStringLiteral("QueryEndSession"), this,
                          SLOT(QueryEndSession(uint, QDBusMessage)));
        SubscribeToSignal(bus, clientPath_, kClientInterface, QStringLiteral("EndSession"), this,
                          SLOT(EndSession(uint, QDBusMessage)));
        SubscribeToSignal(bus, clientPath_, kClientInterface, QStringLiteral("CancelEndSession"), this,
                          SLOT(CancelEndSession(QDBusMessage)));
        SubscribeToSignal(bus, clientPath_, kClientInterface, QStringLiteral("Stop"), this,
                          SLOT(Stop(QDBusMessage)));
    });
}

bool SessionClient::SessionManagerLeft()
{
    if (!listening)
        return false;
    QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    question << kService;
    const QDBusMessage answer =
        QDBusConnection::sessionBus().call(question, QDBus::Block, kStillThereTimeoutMs);
    return answer.type() != QDBusMessage::ReplyMessage || !answer.arguments().value(0).toBool();
}

void SessionClient::Watch()
{
    if (std::exchange(watching_, true))
        return;
    listening = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    SubscribeToSignal(bus, kPath, kInterface, QStringLiteral("SessionRunning"), this,
                      SLOT(SessionRunning(QDBusMessage)));
    gone_ = new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(gone_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) { manager_ = owner; });
    connect(gone_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        // The session manager ends with the session: the display that goes next goes with it.
        ExpectTheDisplayToGo();
        clientPath_.clear();
        // Gone in the end that the program agreed to, it is done with the program: ended now, the
        // program writes nothing more to the connections of a session that is over.
        if (std::exchange(owed_, false))
            onEnd_();
    });
}

void SessionClient::Answered(bool mayEnd)
{
    // Only a session manager that says when it calls an end off is waited for.
    owed_ = mayEnd && watching_;
}

bool SessionClient::Ending()
{
    if (!owed_)
        return false;
    // The session manager's signals come in order: those sent before its answer are delivered here
    // before the answer is.
    const QDBusMessage runs = QDBusConnection::sessionBus().call(
        Call(kPath, kInterface, QStringLiteral("IsSessionRunning")), QDBus::Block, kAnswerTimeoutMs);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(gone_, QEvent::MetaCall);
    // An end called off before the program's yes came leaves no signal to wait for: the session runs.
    if (runs.type() == QDBusMessage::ReplyMessage && !runs.arguments().isEmpty() &&
        runs.arguments().constFirst().toBool())
        Done();
    return owed_;
}

void SessionClient::Leave()
{
    // Whatever the session manager said before is heard first: an end called off is no wait.
    if (!Ending())
        return;
    QEventLoop loop;
    leaving_ = [&loop] { loop.quit(); };
    loop.exec();
    leaving_ = nullptr;
}

void SessionClient::QueryEndSession(uint, const QDBusMessage& message)
{
    if (!SentBy(message, manager_))
        return;
    // The question itself is the desktop's: the armed job holds the end back and its dialog asks.
    Answered(true);
    Respond(true);
}

void SessionClient::EndSession(uint, const QDBusMessage& message)
{
    if (!SentBy(message, manager_))
        return;
    ExpectTheDisplayToGo();
    // Taken before the program ends: mate-session would wait out its phase timeout for an answer
    // that never came.
    QDBusConnection::sessionBus().call(
        Call(clientPath_, kClientInterface, QStringLiteral("EndSessionResponse"), {true, QString()}),
        QDBus::Block, kAnswerTimeoutMs);
    onEnd_();
}

void SessionClient::CancelEndSession(const QDBusMessage& message)
{
    if (!SentBy(message, manager_))
        return;
    Done();
}

void SessionClient::Stop(const QDBusMessage& message)
{
    if (!SentBy(message, manager_))
        return;
    ExpectTheDisplayToGo();
    onEnd_();
}

void SessionClient::SessionRunning(const QDBusMessage& message)
{
    if (!SentBy(message, manager_))
        return;
    Done();
}

void SessionClient::Respond(bool ok)
{
    QDBusConnection::sessionBus().send(
        Call(clientPath_, kClientInterface, QStringLiteral("EndSessionResponse"), {ok, QString()}));
}

void SessionClient::Done()
{
    owed_ = false;
    if (leaving_)
        leaving_();
}

} // namespace platform
