/*
 * Keeps the machine from suspending on idle through two holds at once: a flag on the session hold
 * and a cookie from the desktop's power manager. KeepAwake stores the wanted reason and Apply
 * passes it to both, or passes none while the lid is closed; a poll of logind feeds the lid's
 * state into the same Apply. Requests are normally sent without waiting, so a change of reason can
 * overtake an answer, and an overtaken request is kept until its cookie can be given back. EndNow
 * does wait, because no event loop can be counted on afterwards.
 */
#include "platform/awake/awake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <utility>

namespace {

const QString kPowerManagement = QStringLiteral("org.freedesktop.PowerManagement");
const QString kInhibitPath = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
const QString kInhibitInterface = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");
// The answers of a power manager that hangs must not pile up.
constexpr int kInhibitTimeoutMs = 25 * 1000;

class NoHold : public platform::IAwakeHold {
public:
    void KeepAwake(const std::optional<QString>&) override {}
};

// A name picks a connection already registered under it, and system then plays no part. An unknown
// name gives a disconnected connection, which Hold and AskLid test for.
QDBusConnection Connection(const QString& name, bool system)
{
    if (!name.isEmpty())
        return QDBusConnection(name);
    return system ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
}

QDBusMessage PowerManagementCall(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(kPowerManagement, kInhibitPath, kInhibitInterface, method);
    message.setArguments(arguments);
    // No power manager is started for this.
    message.setAutoStartService(false);
    return message;
}

} // namespace

namespace platform {

IAwakeHold& NoAwakeHold()
{
    static NoHold none;
    return none;
}

// Lets go of the old hold before asking for a new one, so cookie_ and asked_ are never both set.
// Repeating the same reason sends nothing.
void PowerManagementHold::Hold(const std::optional<QString>& reason)
{
    if (reason == reason_)
        return;
    // Stored before the outcome is known: a failed request is not repeated until the reason
    // changes.
    reason_ = reason;
    if (cookie_)
        UnInhibit(*std::exchange(cookie_, std::nullopt));
    // A request already sent cannot be recalled, so its watcher moves to dropped_ and Arrived
    // gives the cookie back.
    if (asked_)
        dropped_.push_back(std::exchange(asked_, nullptr));
    if (!reason)
        return;
    QDBusConnection bus = Connection(bus_, false);
    if (!bus.isConnected())
        return;
    asked_ = new QDBusPendingCallWatcher(
        bus.asyncCall(PowerManagementCall(QStringLiteral("Inhibit"), {QStringLiteral("kyd32"), *reason}),
                      kInhibitTimeoutMs),
        this);
    connect(asked_, &QDBusPendingCallWatcher::finished, this, &PowerManagementHold::Arrived);
}

// Empties the state first, so that the Hold in the destructor finds no reason and sends nothing
// more.
void PowerManagementHold::EndNow()
{
    reason_.reset();
    std::vector<QDBusPendingCallWatcher*> coming = std::exchange(dropped_, {});
    if (asked_)
        coming.push_back(std::exchange(asked_, nullptr));
    std::vector<std::uint32_t> cookies;
    if (cookie_)
        cookies.push_back(*std::exchange(cookie_, std::nullopt));
    // Every cookie still on its way is waited for: it is given back like the one held.
    for (QDBusPendingCallWatcher* watcher : coming) {
        // Without this Arrived could run for the same watcher and give its cookie back a second
        // time.
        watcher->disconnect(this);
        watcher->deleteLater();
        watcher->waitForFinished();
        const QDBusPendingReply<std::uint32_t> reply = *watcher;
        if (reply.isValid())
            cookies.push_back(reply.value());
    }
    // Blocking calls, unlike UnInhibit: each returns after the answer, or after the timeout.
    for (const std::uint32_t cookie : cookies)
        Connection(bus_, false)
            .call(PowerManagementCall(QStringLiteral("UnInhibit"), {QVariant::fromValue(cookie)}),
                  QDBus::Block, kInhibitTimeoutMs);
}

// Tells a current answer from an overtaken one by its watcher. If Hold gets A and then B before A
// is answered, A's cookie is given back on arrival and B's is kept in cookie_.
void PowerManagementHold::Arrived(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    // Still valid to read: deleteLater acts only once control is back in the event loop.
    const QDBusPendingReply<std::uint32_t> reply = *watcher;
    if (watcher != asked_) {
        std::erase(dropped_, watcher);
        if (reply.isValid())
            UnInhibit(reply.value());
        return;
    }
    // Cleared on failure too, since the watcher is about to be deleted.
    asked_ = nullptr;
    // No power manager of this kind: another one reads the session manager's hold.
    if (reply.isValid())
        cookie_ = reply.value();
}

void PowerManagementHold::UnInhibit(std::uint32_t cookie)
{
    Connection(bus_, false)
        .send(PowerManagementCall(QStringLiteral("UnInhibit"), {QVariant::fromValue(cookie)}));
}

DBusAwakeHold::DBusAwakeHold(DBusInhibitor& session, const QString& sessionBus, QString systemBus)
    : session_(session), powerManagement_(sessionBus), systemBus_(std::move(systemBus))
{
    lidPoll_.setInterval(LidPollMs);
    connect(&lidPoll_, &QTimer::timeout, this, &DBusAwakeHold::AskLid);
}

// Releases both holds, so session_ must still exist here unless the reason was already cleared.
DBusAwakeHold::~DBusAwakeHold()
{
    KeepAwake(std::nullopt);
}

void DBusAwakeHold::KeepAwake(const std::optional<QString>& reason)
{
    if (reason == wanted_)
        return;
    // Worked out before wanted_ is overwritten. A mere change of reason keeps the poll running and
    // the known lid state.
    const bool first = reason && !wanted_;
    wanted_ = reason;
    if (!reason) {
        lidPoll_.stop();
        lidClosed_ = false;
    } else if (first) {
        // Asks at once instead of waiting for the first tick. The answer comes later, so Apply
        // first takes the hold as if the lid were open.
        AskLid();
        lidPoll_.start();
    }
    Apply();
}

void DBusAwakeHold::EndNow()
{
    // With no reason wanted, a lid answer that comes late changes nothing.
    wanted_.reset();
    lidPoll_.stop();
    // The session manager lets go of the holds of a program that leaves the bus.
    powerManagement_.EndNow();
}

void DBusAwakeHold::AskLid()
{
    // One question at a time: it may stay open for 2000 * 5 = 10000 ms, and the ticks meanwhile
    // are skipped.
    if (lidAsked_)
        return;
    QDBusConnection bus = Connection(systemBus_, true);
    if (!bus.isConnected())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("LidClosed")});
    message.setAutoStartService(false);
    lidAsked_ = new QDBusPendingCallWatcher(bus.asyncCall(message, LidPollMs * 5), this);
    connect(lidAsked_, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        lidAsked_ = nullptr;
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        // A logind that does not know the lid has none: a computer without one.
        const bool closed = reply.isValid() && reply.value().variant().toBool();
        // The job may have been let go while the question was out, and an unchanged lid needs no
        // new Apply.
        if (!wanted_ || closed == lidClosed_)
            return;
        lidClosed_ = closed;
        Apply();
    });
}

// With a reason wanted, closing the lid clears the flag and gives the cookie back; opening it sets
// the flag and asks for a new cookie.
void DBusAwakeHold::Apply()
{
    const std::optional<QString> held = lidClosed_ ? std::nullopt : wanted_;
    session_.HoldSuspendToo(held.has_value());
    powerManagement_.Hold(held);
}

} // namespace platform
