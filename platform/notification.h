#pragma once
// A desktop notification with one "stop" action, through org.freedesktop.Notifications on the
// session bus. Nothing here waits for the notification server while the program runs.
#include <QDBusPendingCall>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QDBusPendingCallWatcher;

namespace platform {

// What a notice says: a summary, a body and the label of its one action.
struct Notice {
    QString summary;
    QString body;
    QString action;
};

class INotification {
public:
    virtual ~INotification() = default;
    // Shows a notice in place of the one shown before; onAction runs when the user picks its action.
    virtual void Show(const Notice& notice, std::function<void()> onAction) = 0;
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
    void Show(const Notice& notice, std::function<void()> onAction) override;
    void Withdraw() override;
    // When the program ends: withdraws, then waits (a bounded time) for the calls on their way,
    // so that no notice outlives the program.
    void Finish();

    static constexpr int NotifyTimeoutMs = 5000;
    static constexpr int CloseTimeoutMs = 2000;
    static constexpr const char* ActionKey = "stop";

private slots:
    void ActionInvoked(uint id, const QString& action);

private:
    void Arrived(QDBusPendingCallWatcher* watcher);
    void Close(uint id);

    QImage picture_;
    bool subscribed_ = false;
    QDBusPendingCallWatcher* coming_ = nullptr;       // the shown notice's call, before its id arrives
    std::vector<QDBusPendingCallWatcher*> withdrawn_; // calls of notices withdrawn before their id arrived
    uint id_ = 0;                                     // the shown notice, once its id has arrived
    std::function<void()> onAction_;
    std::vector<QDBusPendingCall> closing_;
};

} // namespace platform
