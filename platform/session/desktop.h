#pragma once
// Learning the desktop: which session manager runs on the session bus, which calls it offers, and
// whether its session runs yet. Learnt from the start and kept current, always by asynchronous
// calls, so that a job that fires finds it known and nothing waits on the bus in the event loop.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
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

// A session manager's call that ends the session.
struct DesktopCall {
    const char* method = nullptr; // none: the desktop has no call that asks the applications
    QVariantList arguments = {};
    // Answered only when the session ends, or with an error when the end is called off.
    bool answersAtTheEnd = false;
};

// How a session manager says that its session runs, before which it refuses to end it.
enum class SessionRuns {
    WhileOwned,     // as long as it owns its name
    RunningSignal,  // IsSessionRunning(), and the signal SessionRunning
    IdleStateSignal // GetState() is idle (1), and the signal StateChanged(old, new)
};

// A desktop session manager and its call for each job. The desktop runs when its session manager
// owns `runs` on the session bus; the calls go to `service`, which the bus may start on the first
// call (Plasma's org.kde.Shutdown is only activatable). One session manager's name can stand for
// several desktops: `offers` names a method that tells them apart by what the running one offers.
struct DesktopSessionManager {
    const char* runs = nullptr;
    const char* service = nullptr;
    const char* path = nullptr;
    const char* interface = nullptr;
    const char* offers = nullptr; // none: any session manager of that name
    DesktopCall calls[3];         // by job: power off, log out, reboot
    SessionRuns sessionRuns = SessionRuns::WhileOwned;
    // The error that a call answers when an application or the user called the end off.
    const char* cancelled = nullptr;
    // The desktop's own end-of-session dialog, who shows it, and its signal when the user presses
    // Cancel there.
    const char* dialogService = nullptr;
    const char* dialogPath = nullptr;
    const char* dialogInterface = nullptr;
    const char* dialogCancelled = nullptr;
};

// Each desktop's calls that ask every application first, tried in this order.
const std::vector<DesktopSessionManager>& Desktops();

// The names of the methods that an introspection (its XML) gives for the interface.
QStringList MethodsOf(const QString& introspection, const QString& interface);

// What is known of a session manager, by the name that says it runs; nothing while being asked.
struct SessionManagerSeen {
    std::optional<bool> owned;
    std::optional<QStringList> offered; // the methods of its interface, when a row needs them
    std::optional<bool> running;        // whether its session runs
};
using DesktopsSeen = std::map<QString, SessionManagerSeen>;

// Where a job goes, by what is known.
struct DesktopChoice {
    enum class Kind {
        Ask,        // an answer the choice needs has not come yet
        NotRunning, // the desktop that takes the job has not started its session yet
        Logind,     // no desktop takes the job
        Desktop,
    };
    Kind kind = Kind::Logind;
    const DesktopSessionManager* desktop = nullptr; // with NotRunning and Desktop
    const DesktopCall* call = nullptr;
    bool operator==(const DesktopChoice&) const = default;
};

// Job 0 (or below) powers off, 1 logs out, 2 reboots. The first desktop that runs and offers what
// its row asks takes the job when it has a call for it. An owned name whose offers are not known
// yet is passed only when every row of that name would make the same call (log-out).
DesktopChoice ChooseDesktop(int job, const DesktopsSeen& seen);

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

    // How often the user has pressed Cancel in a desktop's own end-of-session dialog, as its own
    // shell says.
    int DialogCancels() const { return dialogCancels_; }

private slots:
    void SessionRunningSignal(const QDBusMessage& message);
    void StateChangedSignal(uint oldState, uint newState, const QDBusMessage& message);
    void DialogCancelledSignal(const QDBusMessage& message);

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

    SessionState* session_;
    bool started_ = false;
    int dialogCancels_ = 0;
    std::map<QString, Learnt> learnt_;
    QDBusServiceWatcher* owners_ = nullptr;
    std::vector<std::unique_ptr<Decision>> decisions_;
};

} // namespace platform
