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

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
class QTimer;

namespace platform {

// Keeps what is known of each desktop's session manager current on the session bus.
class DesktopWatch : public QObject {
    Q_OBJECT

public:
    // Starts learning from the event loop.
    DesktopWatch();
    ~DesktopWatch() override;
    DesktopWatch(const DesktopWatch&) = delete;
    DesktopWatch& operator=(const DesktopWatch&) = delete;

    // Calls chosen once, from the event loop, with where the job goes: asks the bus again which
    // session managers run, then waits for every answer the choice needs, however long a running
    // session manager takes. A desktop whose session has not started within notRunningMs of this
    // call is passed over (Logind).
    void Decide(int job, int notRunningMs, std::function<void(const DesktopChoice&)> chosen);

    DesktopsSeen Seen() const;

    // How often the user has pressed Cancel in a desktop's own end-of-session dialog.
    int DialogCancels() const { return dialogCancels_; }

private slots:
    void SessionRunningSignal();
    void StateChangedSignal(uint oldState, uint newState);
    void DialogCancelledSignal();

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

    bool started_ = false;
    int dialogCancels_ = 0;
    std::map<QString, Learnt> learnt_;
    QDBusServiceWatcher* owners_ = nullptr;
    std::vector<std::unique_ptr<Decision>> decisions_;
};

} // namespace platform
