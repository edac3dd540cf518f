#include "platform/session/inhibitor.h"

#include "platform/desktop/gnomesession.h"
#include "platform/desktop/sessionstate.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <utility>

namespace {

const QString kService = QLatin1String(platform::gnomesession::kService);
const QString kPath = QLatin1String(platform::gnomesession::kPath);
const QString kInterface = QLatin1String(platform::gnomesession::kInterface);

class NoHold : public platform::IInhibitor {
public:
    void Hold(const std::optional<QString>&) override {}
    bool Holds() const override { return false; }
};

QDBusMessage Call(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    // A session manager is never started for this: where none runs, nothing is held.
    message.setAutoStartService(false);
    return message;
}

} // namespace

namespace platform {

IInhibitor& NoInhibitor()
{
    static NoHold none;
    return none;
}

DBusInhibitor::DBusInhibitor(std::function<std::uint32_t()> toplevel, SessionState* session, QString bus)
    : toplevel_(std::move(toplevel)), own_(session ? nullptr : std::make_unique<SessionState>()),
      session_(session ? *session : *own_), bus_(std::move(bus))
{
    connect(&session_, &SessionState::Changed, this, [this] {
        if (session_.Over())
            LetGoNow();
        else
            Apply();
    });
}

QDBusConnection DBusInhibitor::Bus() const
{
    return bus_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(bus_);
}

DBusInhibitor::~DBusInhibitor()
{
    Hold(std::nullopt);
}

void DBusInhibitor::Hold(const std::optional<QString>& reason)
{
    wanted_ = reason;
    Apply();
}

void DBusInhibitor::Apply()
{
    const std::optional<QString> reason = session_.Over() ? std::nullopt : wanted_;
    if (reason == reason_)
        return;
    reason_ = reason;
    if (cookie_)
        Uninhibit(*std::exchange(cookie_, std::nullopt));
    // An answer still on its way is let go when it comes (Arrived).
    asked_ = nullptr;
    if (!reason)
        return;
    QDBusConnection bus = Bus();
    if (!bus.isConnected())
        return;
    const QVariantList arguments{QStringLiteral("kyd32"), QVariant::fromValue(toplevel_ ? toplevel_() : 0U),
                                 *reason, QVariant::fromValue(kLogOut)};
    asked_ = new QDBusPendingCallWatcher(
        bus.asyncCall(Call(QStringLiteral("Inhibit"), arguments), InhibitTimeoutMs), this);
    connect(asked_, &QDBusPendingCallWatcher::finished, this, &DBusInhibitor::Arrived);
}

void DBusInhibitor::EndOfSession()
{
    // The account tells this inhibitor too (LetGoNow), and every other part that reads it.
    session_.Ends();
    LetGoNow();
}

void DBusInhibitor::LetGoNow()
{
    QDBusPendingCallWatcher* coming = std::exchange(asked_, nullptr);
    reason_.reset();
    // A cookie still on its way is waited for: it is let go like the one held.
    if (coming) {
        coming->disconnect(this);
        coming->deleteLater();
        coming->waitForFinished();
        const QDBusPendingReply<std::uint32_t> reply = *coming;
        if (reply.isValid())
            cookie_ = reply.value();
    }
    if (!cookie_)
        return;
    Bus().call(
        Call(QStringLiteral("Uninhibit"), {QVariant::fromValue(*std::exchange(cookie_, std::nullopt))}),
        QDBus::Block, InhibitTimeoutMs);
}

void DBusInhibitor::Arrived(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<std::uint32_t> reply = *watcher;
    if (watcher != asked_) {
        if (reply.isValid())
            Uninhibit(reply.value());
        return;
    }
    asked_ = nullptr;
    // No session manager, or none that takes holds: the program asks the user itself.
    if (reply.isValid())
        cookie_ = reply.value();
}

void DBusInhibitor::Uninhibit(std::uint32_t cookie)
{
    Bus().send(Call(QStringLiteral("Uninhibit"), {QVariant::fromValue(cookie)}));
}

} // namespace platform
