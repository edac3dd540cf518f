#pragma once
// Learning the desktop: which session manager runs on the session bus, which calls it offers, and
// whether its session runs yet. Learnt from the start and kept current, always by asynchronous
// calls, so that a job that fires finds it known and nothing waits on the bus in the event loop.
#include "platform/desktop/desktop.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
class QTimer;

namespace platform {

class SessionState;

// Keeps what is known of each desktop's session manager current on the session bus.
class DesktopWatch : public QObject {
    Q_OBJECT

public:
    // Starts learning from the event loop. session: the session's account, told when a session
    // manager says that its session runs (an end called off); none unless given.
    explicit DesktopWatch(SessionState* session = nullptr);
    ~DesktopWatch() override;
    DesktopWatch(const DesktopWatch&) = delete;
    DesktopWatch& operator=(const DesktopWatch&) = delete;

    // Calls chosen once, from the event loop, with where the job goes: asks the bus again which
    // session managers run, then waits for every answer the choice needs, however long a running
    // session manager takes. A desktop whose session has not started within notRunningMs of this
    // call is passed over (Logind).
    void Decide(int job, int notRunningMs, std::function<void(const DesktopChoice&)> chosen);

    DesktopsSeen Seen() const;

    // Whether the desktop's own end-of-session dialog can be up: its shell owns its name on the
    // bus, or that is not known yet.
    bool DialogCanShow(const DesktopSessionManager& row) const;

signals:
    // A desktop's own end-of-session dialog went, as its own shell says.
    void DialogGone(platform::DialogWent how);

private slots:
    void SessionRunningSignal(const QDBusMessage& message);
    void StateChangedSignal(uint oldState, uint newState, const QDBusMessage& message);
    void DialogCancelledSignal(const QDBusMessage& message);
    void DialogClosedSignal(const QDBusMessage& message);
    void DialogConfirmedSignal(const QDBusMessage& message);

private:
    struct Learnt {
        std::optional<QString> owner; // unknown while asked; empty when none
        QString learntFrom;           // the owner that offered and running describe
        std::optional<QStringList> offered;
        std::optional<bool> running;
        int asking = 0; // owner questions on their way
    };
    struct Decision;

    void Start();
    void AskOwner(const QString& name);
    void OwnerIs(const QString& name, const QString& owner);
    void AskWhatItOffers(const QString& name);
    void AskWhetherItRuns(const QString& name);
    void Changed();
    void Evaluate(Decision* decision);
    QDBusPendingCallWatcher* Await(const QString& service, const QString& path, const QString& interface,
                                   const QString& method, int timeoutMs);

    // Whether a signal comes from the one that owns name now.
    bool From(const QString& name, const QDBusMessage& message) const;
    // Says that a dialog went, when message comes from a desktop's dialog.
    void DialogSignal(const QDBusMessage& message, DialogWent how);

    SessionState* session_;
    bool started_ = false;
    std::map<QString, Learnt> learnt_;
    QDBusServiceWatcher* owners_ = nullptr;
    std::vector<std::unique_ptr<Decision>> decisions_;
};

} // namespace platform
