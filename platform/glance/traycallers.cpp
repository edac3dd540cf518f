/*
 * Settles whether a D-Bus caller is the tray before a click it sent is carried out. IfFromTray
 * compares the sender with the owner stored by SetWatcher; for another sender, AskHostOwners asks
 * the bus first for the list of names, then for the owner of each host's name. The callback runs
 * later from the event loop, or is dropped without a word when nothing matches.
 */
#include "platform/glance/traycallers.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <utility>

namespace {

const QString kHostPrefix = QStringLiteral("org.kde.StatusNotifierHost-");

QDBusMessage BusCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

} // namespace

namespace platform {

TrayCallers::TrayCallers(QDBusConnection bus) : bus_(std::move(bus)) {}

bool TrayCallers::IsHostName(const QString& name)
{
    // The prefix alone is no host: "org.kde.StatusNotifierHost-" fails, the same with "42" after
    // it passes.
    return name.startsWith(kHostPrefix) && name.size() > kHostPrefix.size();
}

void TrayCallers::SetWatcher(const QString& owner)
{
    watcher_ = owner;
}

void TrayCallers::IfFromTray(const QString& sender, std::function<void()> act)
{
    // While no watcher is known watcher_ is empty too, so an empty sender would match it below.
    if (sender.isEmpty())
        return;
    if (sender == watcher_) {
        // Deferred, so that act never runs inside the caller's own call, just as on the path that
        // asks the bus.
        QTimer::singleShot(0, this, std::move(act));
        return;
    }
    AskHostOwners(sender, std::move(act));
}

void TrayCallers::AskHostOwners(const QString& sender, std::function<void()> act)
{
    auto* names = new QDBusPendingCallWatcher(bus_.asyncCall(BusCall(QStringLiteral("ListNames"))), this);
    connect(names, &QDBusPendingCallWatcher::finished, this,
            [this, sender, act = std::move(act)](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                const QDBusPendingReply<QStringList> listed = *answer;
                if (listed.isError())
                    return;
                // The first host's name that sender owns acts; the others' answers are not waited for.
                auto done = std::make_shared<bool>(false);
                for (const QString& name : listed.value()) {
                    if (!IsHostName(name))
                        continue;
                    auto* owner = new QDBusPendingCallWatcher(
                        bus_.asyncCall(BusCall(QStringLiteral("GetNameOwner")) << name), this);
                    connect(owner, &QDBusPendingCallWatcher::finished, this,
                            [sender, act, done](QDBusPendingCallWatcher* call) {
                                call->deleteLater();
                                const QDBusPendingReply<QString> reply = *call;
                                // A sender may own several hosts' names; done, shared by the
                                // answers, lets act run for the first alone. A name given up since
                                // the listing answers with an error and is passed over.
                                if (!*done && !reply.isError() && reply.value() == sender) {
                                    *done = true;
                                    act();
                                }
                            });
                }
            });
}

} // namespace platform
