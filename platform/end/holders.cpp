/*
 * Asks the session manager over D-Bus which applications hold a log-out back, and hands the list
 * to a listener without blocking. Ask sends one call for the inhibitors, and its reply sends three
 * more for each of them, all through Await. The handlers share one Question, which they keep
 * alive, and the one that brings its count to zero filters and reports what was gathered. A failed
 * call still counts as an answer, so one bad reply does not hold up the rest.
 */
#include "platform/end/holders.h"

#include "platform/process/application.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>
#include <cstdint>
#include <memory>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.gnome.SessionManager");
const QString kPath = QStringLiteral("/org/gnome/SessionManager");
const QString kInterface = QStringLiteral("org.gnome.SessionManager");
const QString kInhibitor = QStringLiteral("org.gnome.SessionManager.Inhibitor");
constexpr std::uint32_t kLogOut = 1;

class NoHolders : public IEndHolders {
public:
    // Runs the listener before Ask returns, unlike DBusEndHolders, which reports from the event
    // loop.
    void Ask(OnHolders answered) override { answered({}); }
};

QDBusMessage Call(const QString& path, const QString& interface, const QString& method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    // A session manager is never started for this.
    message.setAutoStartService(false);
    return message;
}

// One question: the answers of every inhibitor, gathered until the last has come.
struct Question {
    OnHolders answered;
    struct Seen {
        std::uint32_t flags = 0;
        EndHolder holder;
    };
    std::vector<Seen> seen;
    int waiting = 0;

    void Done()
    {
        if (--waiting > 0)
            return;
        std::vector<EndHolder> holders;
        for (const Seen& s : seen) {
            // The log-out bit alone decides: flags 5 pass (5 & 1 is 1), flags 4 do not. An
            // inhibitor whose GetFlags failed has flags 0 and drops out; one whose GetAppId failed
            // stays in with an empty name.
            if ((s.flags & kLogOut) && s.holder.application != QLatin1String("kyd32"))
                holders.push_back(s.holder);
        }
        Guarded([&] { answered(holders); });
    }
};

} // namespace

IEndHolders& NoEndHolders()
{
    static NoHolders none;
    return none;
}

void DBusEndHolders::Await(const QDBusMessage& message, std::function<void(const QDBusPendingCall&)> then)
{
    QDBusConnection bus = bus_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(bus_);
    // The watcher is a child of this object, so destroying the object drops the replies still due
    // and their handlers never run.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, AskTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [then = std::move(then)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                then(*w);
            });
}

void DBusEndHolders::Ask(OnHolders answered)
{
    auto question = std::make_shared<Question>();
    question->answered = std::move(answered);
    // The 1 stands for the GetInhibitors call itself and is given back at the end of its handler.
    // With two inhibitors the count goes 1, 4, 7, then 6, and their six replies bring it to 0.
    // With none it falls from 1 to 0 and the list is empty.
    question->waiting = 1;
    // Without a session bus there is nobody to ask: none, from the event loop all the same.
    if (!(bus_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(bus_)).isConnected()) {
        const auto none = [question] { question->Done(); };
        QMetaObject::invokeMethod(this, none, Qt::QueuedConnection);
        return;
    }
    Await(Call(kPath, kInterface, QStringLiteral("GetInhibitors")),
          [this, question](const QDBusPendingCall& call) {
              const QDBusPendingReply<QList<QDBusObjectPath>> reply = call;
              const QList<QDBusObjectPath> paths = reply.isValid() ? reply.value() : QList<QDBusObjectPath>();
              // Sized once, before a reference is taken: the handlers below hold references into
              // this vector, and a later resize could leave them dangling.
              question->seen.resize(paths.size());
              for (qsizetype i = 0; i < paths.size(); ++i) {
                  const QString path = paths[i].path();
                  Question::Seen& seen = question->seen[i];
                  question->waiting += 3;
                  Await(Call(path, kInhibitor, QStringLiteral("GetFlags")),
                        [question, &seen](const QDBusPendingCall& c) {
                            const QDBusPendingReply<std::uint32_t> r = c;
                            seen.flags = r.isValid() ? r.value() : 0;
                            question->Done();
                        });
                  Await(Call(path, kInhibitor, QStringLiteral("GetAppId")),
                        [question, &seen](const QDBusPendingCall& c) {
                            const QDBusPendingReply<QString> r = c;
                            seen.holder.application = r.isValid() ? r.value() : QString();
                            question->Done();
                        });
                  Await(Call(path, kInhibitor, QStringLiteral("GetReason")),
                        [question, &seen](const QDBusPendingCall& c) {
                            const QDBusPendingReply<QString> r = c;
                            seen.holder.reason = r.isValid() ? r.value() : QString();
                            question->Done();
                        });
              }
              question->Done();
          });
}

} // namespace platform
