#pragma once
// org.gnome.SessionManager on a private bus of the test's own, as gnome-session answers what the
// program sends it: a cookie for each Inhibit, a client object for RegisterClient, and whether its
// session runs. Served on a thread of its own, so that a call the program waits for is answered
// meanwhile; everything goes with the ServedManager, however the test ends.
#include "privatebus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <csignal>
#include <mutex>
#include <ostream>
#include <sys/prctl.h>
#include <vector>

namespace testing_bus {

using ::PrivateBus;

inline const QString kManager = QStringLiteral("org.gnome.SessionManager");
inline const QString kManagerPath = QStringLiteral("/org/gnome/SessionManager");
inline const QString kClientPath = QStringLiteral("/org/gnome/SessionManager/Client7");
inline const QString kClientInterface = QStringLiteral("org.gnome.SessionManager.ClientPrivate");
constexpr int kPatienceMs = 60 * 1000;

class FakeSessionManager : public QDBusVirtualObject {
public:
    struct Call {
        QString method;
        QVariantList arguments;
        bool operator==(const Call&) const = default;
        // As a failed expectation shows it.
        friend void PrintTo(const Call& call, std::ostream* out)
        {
            QStringList arguments;
            for (const QVariant& argument : call.arguments)
                arguments << argument.toString();
            *out << call.method.toStdString() << '(' << arguments.join(QStringLiteral(", ")).toStdString()
                 << ')';
        }
    };
    std::atomic_bool running{true};
    std::atomic_int refusals{0}; // registrations refused before one is taken, as while a session starts
    // Asks the client whether the session may end right after registering it, as where an end
    // begins while the program joins.
    std::atomic_bool askOnRegistration{false};

    std::vector<Call> Calls() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QDBusMessage reply = message.createReply();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Ping is answered after every call sent before it on the same connection.
            if (message.member() == QLatin1String("Inhibit"))
                reply << ++cookie_;
            else if (message.member() == QLatin1String("RegisterClient") && refusals > 0) {
                --refusals;
                reply = message.createErrorReply(QStringLiteral("org.gnome.SessionManager.GeneralError"),
                                                 QStringLiteral("Unable to register client"));
            } else if (message.member() == QLatin1String("RegisterClient"))
                reply << QVariant::fromValue(QDBusObjectPath(kClientPath));
            else if (message.member() == QLatin1String("IsSessionRunning"))
                reply << running.load();
            if (message.member() != QLatin1String("Ping") &&
                message.member() != QLatin1String("IsSessionRunning"))
                calls_.push_back({message.member(), message.arguments()});
        }
        connection.send(reply);
        if (message.member() == QLatin1String("RegisterClient") &&
            reply.type() == QDBusMessage::ReplyMessage && askOnRegistration) {
            QDBusMessage question =
                QDBusMessage::createSignal(kClientPath, kClientInterface, QStringLiteral("QueryEndSession"));
            question << 0U;
            connection.send(question);
        }
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    uint cookie_ = 40;
};

inline FakeSessionManager::Call Inhibit(const QString& reason)
{
    return {QStringLiteral("Inhibit"), {QStringLiteral("kyd32"), 7U, reason, 1U}};
}
inline FakeSessionManager::Call Uninhibit(uint cookie)
{
    return {QStringLiteral("Uninhibit"), {cookie}};
}

// The fake, owning its name on the bus from the connection "manager", and the program's own
// connection "client"; all of it gone again in the destructor, also after a failed ASSERT.
class ServedManager {
public:
    explicit ServedManager(const QString& address)
    {
        service_ = QDBusConnection::connectToBus(address, QStringLiteral("manager"));
        client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
        ready_ = service_.registerService(kManager) &&
                 service_.registerVirtualObject(kManagerPath, &manager, QDBusConnection::SubPath);
        manager.moveToThread(&serving_);
        serving_.start();
    }
    ~ServedManager()
    {
        service_.unregisterObject(kManagerPath);
        service_.unregisterService(kManager);
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("manager"));
        serving_.quit();
        serving_.wait();
    }
    ServedManager(const ServedManager&) = delete;
    ServedManager& operator=(const ServedManager&) = delete;

    bool Ready() const { return ready_ && client.isConnected(); }
    // What the program sent before this has arrived once this is answered.
    void Ping()
    {
        client.call(QDBusMessage::createMethodCall(kManager, kManagerPath, kManager, QStringLiteral("Ping")),
                    QDBus::Block, kPatienceMs);
    }
    // A signal of the session manager's, from its own connection.
    void Emit(const QString& path, const QString& interface, const QString& name,
              const QVariantList& arguments = {})
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(arguments);
        service_.send(signal);
    }
    // The same from another connection on the bus.
    void EmitAsAnother(const QString& address, const QString& path, const QString& interface,
                       const QString& name, const QVariantList& arguments = {})
    {
        QDBusConnection other = QDBusConnection::connectToBus(address, QStringLiteral("another"));
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(arguments);
        other.send(signal);
        other.call(QDBusMessage::createMethodCall(kManager, kManagerPath, kManager, QStringLiteral("Ping")),
                   QDBus::Block, kPatienceMs);
        QDBusConnection::disconnectFromBus(QStringLiteral("another"));
    }

    FakeSessionManager manager;
    QDBusConnection client{QString()};

private:
    QThread serving_;
    QDBusConnection service_{QString()};
    bool ready_ = false;
};

} // namespace testing_bus
