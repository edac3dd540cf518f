#include "platform/sessionclient.h"

#include "platform/display.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <utility>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.gnome.SessionManager");
const QString kPath = QStringLiteral("/org/gnome/SessionManager");
const QString kInterface = QStringLiteral("org.gnome.SessionManager");
const QString kClientInterface = QStringLiteral("org.gnome.SessionManager.ClientPrivate");

// The wait for the session manager to take an answer.
constexpr int kAnswerTimeoutMs = 10 * 1000;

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
    if (xsmp_ || !bus.isConnected())
        return;
    // The id that the session manager gave the program when it started it, as GLib's applications
    // pass it on; not for the programs this one starts.
    const QString startupId = QString::fromLocal8Bit(qgetenv("DESKTOP_AUTOSTART_ID"));
    qunsetenv("DESKTOP_AUTOSTART_ID");
    const QDBusMessage registration =
        Call(kPath, kInterface, QStringLiteral("RegisterClient"), {QStringLiteral("kyd32"), startupId});
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(registration, kAnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // No session manager that takes D-Bus clients: nothing to join.
        if (!reply.isValid())
            return;
        clientPath_ = reply.value().path();
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(kService, clientPath_, kClientInterface, QStringLiteral("QueryEndSession"), this,
                    SLOT(QueryEndSession(uint)));
        bus.connect(kService, clientPath_, kClientInterface, QStringLiteral("EndSession"), this,
                    SLOT(EndSession(uint)));
        bus.connect(kService, clientPath_, kClientInterface, QStringLiteral("CancelEndSession"), this,
                    SLOT(CancelEndSession()));
        bus.connect(kService, clientPath_, kClientInterface, QStringLiteral("Stop"), this, SLOT(Stop()));
        Watch();
    });
}

void SessionClient::Watch()
{
    if (std::exchange(watching_, true))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, kPath, kInterface, QStringLiteral("SessionRunning"), this, SLOT(SessionRunning()));
    auto* gone = new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(gone, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        // The session manager ends with the session: the display that goes next goes with it.
        ExpectTheDisplayToGo();
        clientPath_.clear();
        Done();
    });
}

void SessionClient::Answered(bool mayEnd)
{
    owed_ = mayEnd;
}

void SessionClient::Leave()
{
    if (!owed_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService))
        return;
    // Watched before the question, so that no change after the answer goes unseen.
    Watch();
    const QDBusMessage running =
        bus.call(Call(kPath, kInterface, QStringLiteral("IsSessionRunning")), QDBus::Block, kAnswerTimeoutMs);
    if (running.type() != QDBusMessage::ReplyMessage || running.arguments().value(0).toBool())
        return;
    QEventLoop loop;
    leaving_ = [&loop] { loop.quit(); };
    loop.exec();
    leaving_ = nullptr;
}

void SessionClient::QueryEndSession(uint)
{
    // The question itself is the desktop's: the armed job holds the end back and its dialog asks.
    Answered(true);
    Respond(true);
}

void SessionClient::EndSession(uint)
{
    ExpectTheDisplayToGo();
    // Taken before the program ends: mate-session would wait out its phase timeout for an answer
    // that never came.
    QDBusConnection::sessionBus().call(
        Call(clientPath_, kClientInterface, QStringLiteral("EndSessionResponse"), {true, QString()}),
        QDBus::Block, kAnswerTimeoutMs);
    onEnd_();
}

void SessionClient::CancelEndSession()
{
    Done();
}

void SessionClient::Stop()
{
    ExpectTheDisplayToGo();
    onEnd_();
}

void SessionClient::SessionRunning()
{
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
