#include "platform/sessionend.h"

#include "platform/application.h"
#include "platform/permission.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>
#include <QXmlStreamReader>
#include <cstdio>
#include <optional>
#include <vector>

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

namespace {

// A call of a desktop session manager; no method: the desktop has none that asks the applications.
struct DesktopCall {
    const char* method = nullptr;
    QVariantList arguments;
};

// A desktop session manager and its call for each job. The desktop runs when its session manager
// owns `runs` on the session bus; the calls go to `service`, which the bus may start on the first
// call (Plasma's org.kde.Shutdown is only activatable). One session manager's name can stand for
// several desktops: `offers` names a method that tells them apart by what the running one offers.
struct DesktopSessionManager {
    const char* runs;
    const char* service;
    const char* path;
    const char* interface;
    const char* offers;   // none: any session manager of that name
    DesktopCall calls[3]; // by job: power off, log out, reboot
};

// Each desktop's calls that ask every application first, tried in this order. MATE and Cinnamon
// have RequestShutdown and RequestReboot, which show no dialog of the desktop's own; GNOME 43 has
// only Shutdown and Reboot, after which GNOME Shell shows its end-session dialog and goes on by
// itself. Xfce is never asked to save the session: the user's own setting decides that. LXQt's
// power-off and reboot ask no application, so logind does those.
const std::vector<DesktopSessionManager>& Desktops()
{
    static const std::vector<DesktopSessionManager> desktops = {
        {"org.gnome.SessionManager",
         "org.gnome.SessionManager",
         "/org/gnome/SessionManager",
         "org.gnome.SessionManager",
         "RequestShutdown",
         {{"RequestShutdown", {}}, {"Logout", {QVariant::fromValue(1U)}}, {"RequestReboot", {}}}},
        {"org.gnome.SessionManager",
         "org.gnome.SessionManager",
         "/org/gnome/SessionManager",
         "org.gnome.SessionManager",
         "Shutdown",
         {{"Shutdown", {}}, {"Logout", {QVariant::fromValue(1U)}}, {"Reboot", {}}}},
        {"org.kde.ksmserver",
         "org.kde.Shutdown",
         "/Shutdown",
         "org.kde.Shutdown",
         nullptr,
         {{"logoutAndShutdown", {}}, {"logout", {}}, {"logoutAndReboot", {}}}},
        {"org.xfce.SessionManager",
         "org.xfce.SessionManager",
         "/org/xfce/SessionManager",
         "org.xfce.Session.Manager",
         nullptr,
         {{"Shutdown", {false}}, {"Logout", {false, false}}, {"Restart", {false}}}},
        {"org.lxqt.session",
         "org.lxqt.session",
         "/LXQtSession",
         "org.lxqt.session",
         nullptr,
         {{}, {"logout", {}}, {}}},
    };
    return desktops;
}

int JobOf(int job)
{
    return job == 1 || job == 2 ? job : 0;
}

// The methods that an object's interface offers, by its own introspection; none when it does not
// answer within the bound.
QStringList OfferedMethods(const QDBusConnection& bus, const QString& service, const QString& path,
                           const QString& interface)
{
    QDBusMessage question = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QDBusMessage answer = bus.call(question, QDBus::Block, DBusSessionEnd::IntrospectTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return {};
    QStringList methods;
    QXmlStreamReader xml(answer.arguments().constFirst().toString());
    bool inInterface = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("interface"))
            inInterface = xml.attributes().value(QLatin1String("name")) == interface;
        else if (xml.isEndElement() && xml.name() == QLatin1String("interface"))
            inInterface = false;
        else if (inInterface && xml.isStartElement() && xml.name() == QLatin1String("method"))
            methods << xml.attributes().value(QLatin1String("name")).toString();
    }
    return methods;
}

// The first desktop that runs, if it has a call for the job.
std::optional<SessionEndTarget> DesktopTarget(int job)
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected() || !session.interface())
        return std::nullopt;
    QString askedOf; // the session manager whose methods are in offered, asked once
    QStringList offered;
    for (const DesktopSessionManager& desktop : Desktops()) {
        const QString runs = QLatin1String(desktop.runs);
        if (!session.interface()->isServiceRegistered(runs))
            continue;
        const QString service = QLatin1String(desktop.service);
        const QString path = QLatin1String(desktop.path);
        const QString interface = QLatin1String(desktop.interface);
        if (desktop.offers) {
            if (askedOf != runs) {
                offered = OfferedMethods(session, service, path, interface);
                askedOf = runs;
            }
            if (!offered.contains(QLatin1String(desktop.offers)))
                continue;
        }
        const DesktopCall& call = desktop.calls[JobOf(job)];
        if (!call.method)
            return std::nullopt;
        return SessionEndTarget{false, service, path, interface, QLatin1String(call.method), call.arguments};
    }
    return std::nullopt;
}

SessionEndTarget LogindTarget(int job)
{
    const QString manager = QStringLiteral("/org/freedesktop/login1");
    const QString managerIface = QStringLiteral("org.freedesktop.login1.Manager");
    switch (JobOf(job)) {
    case 1:
        return Logind(QStringLiteral("/org/freedesktop/login1/session/auto"),
                      QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Terminate"), {});
    case 2: return Logind(manager, managerIface, QStringLiteral("Reboot"), {true});
    default: return Logind(manager, managerIface, QStringLiteral("PowerOff"), {true});
    }
}

} // namespace

void KeepTypesForTheBusThread()
{
    struct FirstRegisteredType {};
    (void)QMetaType::fromType<FirstRegisteredType>().id();
}

void DBusSessionEnd::Request(int job, OnOutcome done)
{
    // Looked for once: finding the desktop may ask its session manager what it offers.
    const std::optional<SessionEndTarget> desktop = DesktopTarget(job);
    if (!desktop) {
        Send(LogindTarget(job), std::move(done));
        return;
    }
    if (JobOf(job) == 1) {
        Send(*desktop, std::move(done));
        return;
    }
    // Power-off and reboot go through the desktop only when logind answers "yes": the desktop closes
    // the programs before it asks logind, and a password asked or a refusal then would log the user
    // out instead. Asked now, at the firing: the answer may have changed since the job was armed.
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected()) {
        Send(LogindTarget(job), std::move(done));
        return;
    }
    auto* watcher =
        new QDBusPendingCallWatcher(system.asyncCall(LogindCanQuestion(job), AskTimeoutMs), &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                     [this, watcher, job, target = *desktop, done = std::move(done)] {
                         watcher->deleteLater();
                         const bool yes = PermissionFromAnswer(*watcher) == Permission::Allowed;
                         Send(yes ? target : LogindTarget(job), done);
                     });
}

void DBusSessionEnd::Send(const SessionEndTarget& target, OnOutcome done)
{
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
