#pragma once
// The desktops' session managers and which of them takes a job, by what is known of them (what
// runs, what it offers, whether its session runs yet): a table and a choice, nothing on the bus.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <map>
#include <optional>
#include <vector>

namespace platform {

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
    // The desktop's own end-of-session dialog, who shows it, and its signals: when the user presses
    // Cancel there, when it is taken off the screen, and when it goes on with an end (the user's
    // button, or its count run out).
    const char* dialogService = nullptr;
    const char* dialogPath = nullptr;
    const char* dialogInterface = nullptr;
    const char* dialogCancelled = nullptr;
    const char* dialogClosed = nullptr;
    const char* dialogConfirmed[3] = {};
};

// How the desktop's own end-of-session dialog went, by its signal.
enum class DialogWent { Cancelled, Closed, Confirmed };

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

} // namespace platform
