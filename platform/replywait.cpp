#include "platform/replywait.h"

#include "platform/application.h"

#include <QDBusError>
#include <QDBusPendingCallWatcher>

namespace platform {

namespace {

RequestOutcome OutcomeOf(const QDBusPendingCall& call)
{
    if (!call.isError())
        return {};
    const QDBusError error = call.error();
    const QString detail = error.name() + QStringLiteral(": ") + error.message();
    switch (error.type()) {
    case QDBusError::AccessDenied: return {RequestOutcome::Kind::Refused, detail};
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::Disconnected: return {RequestOutcome::Kind::NoReply, detail};
    default: break;
    }
    // GNOME's session manager answers Shutdown() and Reboot() only when the session ends, or with
    // GIO's "cancelled" when an application or the user called the end off.
    if (error.name().endsWith(QLatin1String("_g_2dio_2derror_2dquark.Code19")))
        return {RequestOutcome::Kind::Cancelled, detail};
    // polkit's refusals, passed on by logind under its own names.
    if (error.name().contains(QLatin1String("NotAuthorized")) ||
        error.name().contains(QLatin1String("InteractiveAuthorizationRequired")))
        return {RequestOutcome::Kind::Refused, detail};
    return {RequestOutcome::Kind::Failed, detail};
}

} // namespace

void AwaitReply(const QDBusPendingCall& call, QObject* context, OnOutcome done)
{
    // A call that has finished already (no bus) is still reported from the event loop.
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        const RequestOutcome outcome = OutcomeOf(*watcher);
        Guarded([&] { done(outcome); });
    });
}

} // namespace platform
