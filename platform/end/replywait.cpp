/*
 * Waits for a D-Bus reply through the event loop and sorts the result into a RequestOutcome.
 * AwaitReply hands an error's name and text to OutcomeOfError, along with the caller's cancelled
 * name; a good reply becomes the default outcome, Done with an empty detail. The handler then
 * passes the outcome to done.
 */
#include "platform/end/replywait.h"

#include "platform/process/application.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace platform {

RequestOutcome OutcomeOfError(const QString& name, const QString& message, const QString& cancelled)
{
    const QString detail = name + QStringLiteral(": ") + message;
    // Building an error from the name lets Qt match it to its known types; other names reach
    // default and are compared as text below. The types listed here therefore win over cancelled.
    switch (QDBusError(QDBusMessage::createError(name, message)).type()) {
    case QDBusError::AccessDenied: return {RequestOutcome::Kind::Refused, detail};
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::Disconnected: return {RequestOutcome::Kind::NoReply, detail};
    default: break;
    }
    if (!cancelled.isEmpty() && name == cancelled)
        return {RequestOutcome::Kind::Cancelled, detail};
    // polkit's refusals, passed on by logind under its own names.
    if (name.contains(QLatin1String("NotAuthorized")) ||
        name.contains(QLatin1String("InteractiveAuthorizationRequired")))
        return {RequestOutcome::Kind::Refused, detail};
    return {RequestOutcome::Kind::Failed, detail};
}

void AwaitReply(const QDBusPendingCall& call, QObject* context, OnOutcome done, const QString& cancelled)
{
    // A call that has finished already (no bus) is still reported from the event loop.
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, done = std::move(done), cancelled] {
                         // Deleted later, since its own signal is still running and the lines
                         // below read it.
                         watcher->deleteLater();
                         const QDBusError error = watcher->error();
                         const RequestOutcome outcome =
                             watcher->isError() ? OutcomeOfError(error.name(), error.message(), cancelled)
                                                : RequestOutcome{};
                         Guarded([&] { done(outcome); });
                     });
}

} // namespace platform
