#include "platform/session/sessionclient.h"

#include "platform/desktop/gnomesession.h"
#include "platform/desktop/sessionstate.h"
#include "platform/process/bussignal.h"
#include "platform/process/display.h"
#include "platform/session/endquestion.h"
#include "platform/session/sessionlink.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>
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

// xfce4-session's state between its start-up and an end (XFSM_MANAGER_IDLE).
constexpr uint kXfceIdle = 1;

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

// gnome-session's question over D-Bus: no interaction to be granted, just an answer, which may come
// late (the session manager then lists the program as not responding, and its dialog asks the user).
// An end called off meanwhile (CancelEndSession) ends the interaction, and wants no answer.
class DBusEndQuestion : public IEndQuestion {
public:
    DBusEndQuestion(SessionClient& client, SessionState& session) : client_(client), session_(session) {}
    bool AllowsInteraction() override { return !session_.CalledOffSinceAsked(); }
    void Release() override { Give(true); }
    void Cancel() override { Give(false); }
    void NeverRestart() override {}
    bool Answered() const { return answered_; }

private:
    void Give(bool ok)
    {
        answered_ = true;
        client_.Respond(ok);
    }

    SessionClient& client_;
    SessionState& session_;
    bool answered_ = false;
};

SessionClient::SessionClient(bool xsmp, SessionState& session, std::function<void()> onEnd, QString bus)
    : xsmp_(xsmp), session_(session), onEnd_(std::move(onEnd)), bus_(std::move(bus))
{
    session_.HeardThrough(this);
    connect(&session_, &SessionState::Changed, this, &SessionClient::Changed);
}

void SessionClient::Join()
{
    QDBusConnection bus = Bus();
    if (!bus.isConnected())
        return;
    // Whether a session manager runs, and which connection it is: the signals at the client's object
    // count only from it, from the first one on (Qt 6.8+ leaves the registration reply's sender
    // empty, and a question may come right after it).
    QDBusMessage runs = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    runs << kService;
    auto* asked = new QDBusPendingCallWatcher(bus.asyncCall(runs, kAnswerTimeoutMs), this);
    connect(asked, &QDBusPendingCallWatcher::finished, this, [this, asked] {
        asked->deleteLater();
        if (const QDBusPendingReply<QString> reply = *asked; reply.isValid()) {
            manager_ = reply.value();
            Register();
        }
    });
}

void SessionClient::Register()
{
    // An end called off is told only over D-Bus (the desktop's watch hears SessionRunning): heard
    // from the start, it is never missed.
    Watch();
    if (xsmp_)
        return;
    // The id that the session manager gave the program when it started it, as GLib's applications
    // pass it on; not for the programs this one starts.
    const QString startupId = QString::fromLocal8Bit(qgetenv("DESKTOP_AUTOSTART_ID"));
    qunsetenv("DESKTOP_AUTOSTART_ID");
    // Listened to before the client exists, so that a question right after the registration is not
    // missed; no service name, or Qt would ask the bus for its owner and wait, and no path, which
    // comes with the answer: the signal's sender and path are checked instead.
    QDBusConnection bus = Bus();
    if (!std::exchange(subscribed_, true)) {
        SubscribeToSignal(bus, QString(), kClientInterface, QStringLiteral("QueryEndSession"), this,
                          SLOT(QueryEndSession(uint, QDBusMessage)));
        SubscribeToSignal(bus, QString(), kClientInterface, QStringLiteral("EndSession"), this,
                          SLOT(EndSession(uint, QDBusMessage)));
        SubscribeToSignal(bus, QString(), kClientInterface, QStringLiteral("CancelEndSession"), this,
                          SLOT(CancelEndSession(QDBusMessage)));
        SubscribeToSignal(bus, QString(), kClientInterface, QStringLiteral("Stop"), this,
                          SLOT(Stop(QDBusMessage)));
    }
    const QDBusMessage registration =
        Call(kPath, kInterface, QStringLiteral("RegisterClient"), {QStringLiteral("kyd32"), startupId});
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(registration, kAnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // No session manager that takes D-Bus clients: nothing to join. gnome-session also refuses
        // a client while its session starts: asked again once it runs.
        if (!reply.isValid()) {
            registerWhenRunning_ = true;
            return;
        }
        clientPath_ = reply.value().path();
        // The session manager that registered the program, where the reply names it.
        if (const QString sender = reply.reply().service(); !sender.isEmpty())
            manager_ = sender;
    });
}

QDBusConnection SessionClient::Bus() const
{
    return bus_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(bus_);
}

bool SessionClient::FromTheManager(const QDBusMessage& message) const
{
    return SentBy(message, manager_) && message.path() == clientPath_;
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
    session_.Listened();
    gone_ = new QDBusServiceWatcher(kService, Bus(), QDBusServiceWatcher::WatchForUnregistration, this);
    session_.HeardThrough(gone_);
    connect(gone_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        // The session manager ends with the session: the display that goes next goes with it.
        ExpectTheDisplayToGo();
        clientPath_.clear();
        manager_.clear();
        // Gone in the end that the program agreed to, it is done with the program: ended now, the
        // program writes nothing more to the connections of a session that is over. Gone after the
        // X11 session connection broke (a session manager killed closes that first), the session
        // is over too.
        if (session_.Agreed() || SessionLinkBroke())
            onEnd_();
    });
}

bool SessionClient::Ending()
{
    if (!session_.Agreed())
        return false;
    // The session manager's signals come in order: those sent before its answer are delivered here
    // before the answer is.
    const QDBusMessage runs = Bus().call(Call(kPath, kInterface, QStringLiteral("IsSessionRunning")),
                                         QDBus::Block, kAnswerTimeoutMs);
    session_.CatchUp();
    // An end called off before the program's yes came leaves no signal to wait for: the session runs.
    if (runs.type() == QDBusMessage::ReplyMessage && !runs.arguments().isEmpty() &&
        runs.arguments().constFirst().toBool())
        session_.Runs();
    // xfce4-session, which took the program's own request, says so by its state: idle, it runs.
    if (runs.type() == QDBusMessage::ErrorMessage) {
        QDBusMessage state = QDBusMessage::createMethodCall(
            QStringLiteral("org.xfce.SessionManager"), QStringLiteral("/org/xfce/SessionManager"),
            QStringLiteral("org.xfce.Session.Manager"), QStringLiteral("GetState"));
        state.setAutoStartService(false);
        const QDBusMessage answer = Bus().call(state, QDBus::Block, kAnswerTimeoutMs);
        session_.CatchUp();
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().value(0).toUInt() == kXfceIdle)
            session_.Runs();
    }
    return session_.Agreed();
}

bool SessionClient::Leave(int boundMs)
{
    // Whatever the session manager said before is heard first: an end called off is no wait.
    if (!Ending())
        return true;
    QEventLoop loop;
    leaving_ = [&loop] { loop.quit(); };
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(boundMs);
    loop.exec();
    leaving_ = nullptr;
    if (!session_.Agreed())
        return true;
    // Counted as called off: the program goes on as in a running session.
    session_.Runs();
    return false;
}

void SessionClient::QueryEndSession(uint, const QDBusMessage& message)
{
    if (!FromTheManager(message))
        return;
    if (!answer_) {
        session_.Asked();
        session_.Answered(true);
        Respond(true);
        return;
    }
    // The answer asks as the X11 one does: yes at once while the armed job holds the end back (the
    // desktop's dialog asks then), the close question otherwise.
    DBusEndQuestion question(*this, session_);
    const bool mayEnd = answer_(question);
    if (!question.Answered() && !session_.CalledOffSinceAsked())
        Respond(mayEnd);
}

void SessionClient::EndSession(uint, const QDBusMessage& message)
{
    if (!FromTheManager(message))
        return;
    ExpectTheDisplayToGo();
    // As at the X11 end: the hold goes first (the account tells the inhibitor), then the answer,
    // taken before the program ends: mate-session would wait out its phase timeout for an answer
    // that never came.
    session_.Ends();
    Bus().call(Call(clientPath_, kClientInterface, QStringLiteral("EndSessionResponse"), {true, QString()}),
               QDBus::Block, kAnswerTimeoutMs);
    onEnd_();
}

void SessionClient::CancelEndSession(const QDBusMessage& message)
{
    if (FromTheManager(message))
        session_.Runs();
}

void SessionClient::Stop(const QDBusMessage& message)
{
    if (!FromTheManager(message))
        return;
    ExpectTheDisplayToGo();
    onEnd_();
}

void SessionClient::Changed()
{
    if (std::exchange(registerWhenRunning_, false) && !session_.Agreed())
        Register();
    if (!session_.Agreed() && leaving_)
        leaving_();
}

void SessionClient::Respond(bool ok)
{
    Bus().send(Call(clientPath_, kClientInterface, QStringLiteral("EndSessionResponse"), {ok, QString()}));
}

} // namespace platform
