#include "platform/end/sessionend.h"

#include "platform/desktop/sessionstate.h"
#include "platform/end/permission.h"
#include "platform/process/application.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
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

namespace {

int JobOf(int job)
{
    return job == 1 || job == 2 ? job : 0;
}

SessionEndTarget DesktopTarget(const DesktopSessionManager& desktop, const DesktopCall& call)
{
    return {false,
            QLatin1String(desktop.service),
            QLatin1String(desktop.path),
            QLatin1String(desktop.interface),
            QLatin1String(call.method),
            call.arguments,
            call.answersAtTheEnd,
            QLatin1String(desktop.cancelled)};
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

DBusSessionEnd::DBusSessionEnd(bool dryRun, int replyTimeoutMs, int notRunningMs, SessionState* session)
    : dryRun_(dryRun), replyTimeoutMs_(replyTimeoutMs), notRunningMs_(notRunningMs), session_(session),
      desktop_(session)
{
    QObject::connect(&desktop_, &DesktopWatch::DialogGone, &dialog_, &DialogWait::Went);
}

void DBusSessionEnd::Request(int job, OnOutcome done)
{
    desktop_.Decide(job, notRunningMs_, [this, job, done = std::move(done)](const DesktopChoice& choice) {
        Proceed(job, choice, done);
    });
}

void DBusSessionEnd::Proceed(int job, const DesktopChoice& choice, OnOutcome done)
{
    if (choice.kind != DesktopChoice::Kind::Desktop) {
        if (choice.desktop) {
            std::fprintf(stderr, "kyd32: %s did not start its session within %d s; asking logind\n",
                         choice.desktop->runs, notRunningMs_ / 1000);
            std::fflush(stderr);
        }
        Send(LogindTarget(job), std::move(done));
        return;
    }
    SessionEndTarget target = DesktopTarget(*choice.desktop, *choice.call);
    // A desktop that takes the request at once ends the session after it, asking the program too:
    // the program has said yes to that end, and waits for it where the desktop says when it is
    // called off (xfce4-session, mate-session and cinnamon-session).
    if (session_ && !choice.call->answersAtTheEnd && choice.desktop->sessionRuns != SessionRuns::WhileOwned) {
        done = [this, done](const RequestOutcome& outcome) {
            if (outcome.kind == RequestOutcome::Kind::Done) {
                session_->Listened();
                session_->Asked();
                session_->Answered(true);
            }
            done(outcome);
        };
    }
    if (choice.desktop->dialogCancelled) {
        // Called off, by the user's Cancel in the desktop's own dialog or by an application; in the
        // latter case the dialog, if it was opened, is left counting down over the program's box, and
        // the desktop's session manager still heeds it: the answer waits for the dialog to go.
        // With no shell on the bus, no dialog shows.
        const int mark = dialog_.Mark();
        done = [this, mark, row = choice.desktop, done](const RequestOutcome& outcome) {
            if (outcome.kind == RequestOutcome::Kind::Cancelled && desktop_.DialogCanShow(*row))
                dialog_.CalledOff(mark, outcome, done);
            else
                done(outcome);
        };
    }
    if (JobOf(job) == 1) {
        Send(target, std::move(done));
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
                     [this, watcher, job, target, done = std::move(done)] {
                         watcher->deleteLater();
                         const Permission permission = PermissionFromAnswer(*watcher);
                         if (permission == Permission::NeedsPassword)
                             UnlessInactive(job, done);
                         else
                             Send(permission == Permission::Allowed ? target : LogindTarget(job), done);
                     });
}

void DBusSessionEnd::UnlessInactive(int job, OnOutcome done)
{
    // A password asked of a session that is not on the screen (locked by a switch to the greeter, as
    // light-locker locks Xfce) is typed by nobody, and the desktop would close the applications
    // before logind refuses: nothing is asked for, and the user learns why when back.
    QDBusMessage message = QDBusMessage::createMethodCall(
        kLogind, QStringLiteral("/org/freedesktop/login1/session/auto"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Active")});
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(message, AskTimeoutMs), &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_, [this, watcher, job, done] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (!reply.isValid() || reply.value().variant().toBool()) {
            Send(LogindTarget(job), done);
            return;
        }
        const QString why =
            QStringLiteral("the session is not active (locked or switched away) and logind asks "
                           "for a password");
        Complain(LogindTarget(job).Describe(), why + QStringLiteral("; nothing was asked for"));
        Guarded([&] { done({RequestOutcome::Kind::Inactive, why}); });
    });
}

void DBusSessionEnd::Send(const SessionEndTarget& target, OnOutcome done)
{
    const QString described = target.Describe();
    // A desktop that answers only at the end holds the request as long as its session runs: no bound
    // of the program's own may cut that short and let a second end follow.
    const int waitMs = target.answersAtTheEnd ? NoReplyBound : replyTimeoutMs_;
    // Every answer comes from the event loop, after the handler that asked has returned.
    auto answer = [this, done](const RequestOutcome& outcome) {
        QMetaObject::invokeMethod(
            &context_, [done, outcome] { Guarded([&] { done(outcome); }); }, Qt::QueuedConnection);
    };
    if (dryRun_) {
        const QString wait = waitMs == NoReplyBound ? QStringLiteral("until the session ends")
                                                    : QStringLiteral("up to %1 s").arg(waitMs / 1000);
        std::printf("kyd32: dry run: would request %s and wait %s for the answer\n", qPrintable(described),
                    qPrintable(wait));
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
    AwaitReply(
        bus.asyncCall(message, waitMs), &context_,
        [described, done](const RequestOutcome& outcome) {
            if (outcome.kind != RequestOutcome::Kind::Done)
                Complain(described, outcome.detail);
            done(outcome);
        },
        target.cancelled);
}

} // namespace platform
