#include "platform/sessionend.h"

#include "platform/application.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QMetaObject>
#include <cstdio>

namespace platform {

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");

SessionEndTarget Logind(const QString& path, const QString& interface, const QString& method,
                        QVariantList arguments)
{
    return {true, kLogind, path, interface, method, std::move(arguments)};
}

void Complain(const QString& what, const QString& error)
{
    std::fprintf(stderr, "kyd32: %s failed: %s\n", qPrintable(what), qPrintable(error));
    std::fflush(stderr);
}

} // namespace

QString SessionEndTarget::Describe() const
{
    QStringList args;
    for (const QVariant& a : arguments)
        args << (a.typeId() == QMetaType::Bool
                     ? (a.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                     : a.toString());
    return QStringLiteral("%1 %2 %3.%4(%5) on the %6 bus")
        .arg(service, path, interface, method, args.join(QStringLiteral(", ")),
             systemBus ? QStringLiteral("system") : QStringLiteral("session"));
}

SessionEndTarget ChooseSessionEndTarget(int job)
{
    const QString manager = QStringLiteral("/org/freedesktop/login1");
    const QString managerIface = QStringLiteral("org.freedesktop.login1.Manager");
    if (job == 2)
        return Logind(manager, managerIface, QStringLiteral("Reboot"), {true});
    if (job != 1)
        return Logind(manager, managerIface, QStringLiteral("PowerOff"), {true});

    // Log-out through the desktop lets other applications save their work.
    const SessionEndTarget desktops[] = {
        {false,
         QStringLiteral("org.gnome.SessionManager"),
         QStringLiteral("/org/gnome/SessionManager"),
         QStringLiteral("org.gnome.SessionManager"),
         QStringLiteral("Logout"),
         {QVariant::fromValue(1U)}},
        {false,
         QStringLiteral("org.kde.Shutdown"),
         QStringLiteral("/Shutdown"),
         QStringLiteral("org.kde.Shutdown"),
         QStringLiteral("logout"),
         {}},
        {false,
         QStringLiteral("org.xfce.SessionManager"),
         QStringLiteral("/org/xfce/SessionManager"),
         QStringLiteral("org.xfce.Session.Manager"),
         QStringLiteral("Logout"),
         {false, true}},
        {false,
         QStringLiteral("org.lxqt.session"),
         QStringLiteral("/LXQtSession"),
         QStringLiteral("org.lxqt.session"),
         QStringLiteral("logout"),
         {}},
    };
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected() && session.interface()) {
        for (const SessionEndTarget& desktop : desktops)
            if (session.interface()->isServiceRegistered(desktop.service))
                return desktop;
    }
    return Logind(QStringLiteral("/org/freedesktop/login1/session/auto"),
                  QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Terminate"), {});
}

void KeepTypesForTheBusThread()
{
    struct FirstRegisteredType {};
    (void)QMetaType::fromType<FirstRegisteredType>().id();
}

void DBusSessionEnd::Request(int job, OnOutcome done)
{
    const SessionEndTarget target = ChooseSessionEndTarget(job);
    const QString described = target.Describe();
    // Every answer comes from the event loop, after the handler that asked has returned.
    auto answer = [this, done](const RequestOutcome& outcome) {
        QMetaObject::invokeMethod(
            &context_, [done, outcome] { Guarded([&] { done(outcome); }); }, Qt::QueuedConnection);
    };
    if (dryRun_) {
        std::printf("kyd32: dry run: would request %s\n", qPrintable(described));
        std::fflush(stdout);
        answer({});
        return;
    }
    QDBusConnection bus = target.systemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const QString why =
            bus.lastError().message().isEmpty() ? QStringLiteral("no bus") : bus.lastError().message();
        Complain(described, why);
        answer({RequestOutcome::Kind::NoBus, why});
        return;
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(target.service, target.path, target.interface, target.method);
    message.setArguments(target.arguments);
    message.setInteractiveAuthorizationAllowed(true);
    AwaitReply(bus.asyncCall(message, replyTimeoutMs_), &context_,
               [described, done](const RequestOutcome& outcome) {
                   if (outcome.kind != RequestOutcome::Kind::Done)
                       Complain(described, outcome.detail);
                   done(outcome);
               });
}

} // namespace platform
