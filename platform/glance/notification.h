#pragma once
// A desktop notification with its actions, through org.freedesktop.Notifications on the
// session bus. Nothing here waits for the notification server while the program runs.
#include <QDBusPendingCall>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace platform {

// What a notice says: a summary, a body and the actions it offers, in order.
struct Notice {
    struct Action {
        QString key;   // its name for the notification server
        QString label; // what the user sees
        bool operator==(const Action&) const = default;
    };
    QString summary;
    QString body;
    std::vector<Action> actions;
};

class INotification {
public:
    virtual ~INotification() = default;
    // Shows a notice in place of the one shown before; onAction runs with the key of the action
    // that the user picks, once.
    virtual void Show(const Notice& notice, std::function<void(const QString& key)> onAction) = 0;
    // Takes the notice away (also one whose server has not answered yet); nothing when none is shown.
    virtual void Withdraw() = 0;
};

// Shows nothing: for a form that has no notification server to talk to.
INotification& NoNotification();

class DBusNotification : public QObject, public INotification {
    Q_OBJECT

public:
    // picture: the program's picture, sent along for servers that do not know the icon's name.
    explicit DBusNotification(QImage picture);
    void Show(const Notice& notice, std::function<void(const QString& key)> onAction) override;
    void Withdraw() override;
    // When the program ends: withdraws, then waits for the calls on their way, FinishBoundMs at the
    // most, so that no notice outlives the program and a server that does not answer cannot hold
    // the end up. Runs no event loop: nothing else happens meanwhile.
    void Finish();

    static constexpr int NotifyTimeoutMs = 5000;
    static constexpr int CloseTimeoutMs = 2000;
    static constexpr int FinishBoundMs = 1000;

private slots:
    void ActionInvoked(uint id, const QString& action, const QDBusMessage& message);

private:
    void Arrived(QDBusPendingCallWatcher* watcher);
    void OwnerArrived(QDBusPendingCallWatcher* watcher);
    void Close(uint id);

    QImage picture_;
    bool subscribed_ = false;
    QDBusPendingCallWatcher* coming_ = nullptr;       // the shown notice's call, before its id arrives
    std::vector<QDBusPendingCallWatcher*> withdrawn_; // calls of notices withdrawn before their id arrived
    uint id_ = 0;                                     // the shown notice, once its id has arrived
    QDBusPendingCallWatcher* asking_ = nullptr;       // who owns the notices' name, asked at the show
    QString server_;                                  // the unique name of the server that showed it
    QStringList keys_;                                // of the shown notice's actions
    std::function<void(const QString&)> onAction_;
    std::vector<QDBusPendingCall> closing_;
};

} // namespace platform
