#include "platform/end/permission.h"

#include "platform/process/application.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace platform {

QDBusMessage LogindCanQuestion(int job)
{
    return QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"),
        job == 2 ? QStringLiteral("CanReboot") : QStringLiteral("CanPowerOff"));
}

Permission PermissionFromAnswer(const QDBusPendingReply<QString>& reply)
{
    if (reply.isError())
        return Permission::NotAllowed;
    if (reply.value() == QLatin1String("yes"))
        return Permission::Allowed;
    if (reply.value() == QLatin1String("challenge"))
        return Permission::NeedsPassword;
    return Permission::NotAllowed;
}

void DBusPermissionCheck::Check(int job, OnPermission answered)
{
    auto answer = [this, &answered](Permission permission) {
        QMetaObject::invokeMethod(
            &context_, [answered, permission] { Guarded([&] { answered(permission); }); },
            Qt::QueuedConnection);
    };
    if (dryRun_ || job == 1)
        return answer(Permission::Allowed);
    // Asked from the event loop: the first use of the system bus connects to it and waits until it
    // is connected, which a start with a job on its command line would otherwise do before its
    // window is up. The answer comes from the event loop either way.
    QMetaObject::invokeMethod(
        &context_,
        [this, job, answered = std::move(answered)] {
            QDBusConnection bus = QDBusConnection::systemBus();
            if (!bus.isConnected())
                return Guarded([&] { answered(Permission::NotAllowed); });
            auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(LogindCanQuestion(job)), &context_);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_, [watcher, answered] {
                watcher->deleteLater();
                const Permission permission = PermissionFromAnswer(*watcher);
                Guarded([&] { answered(permission); });
            });
        },
        Qt::QueuedConnection);
}

} // namespace platform
