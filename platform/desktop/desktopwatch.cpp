/*
 * Turns bus traffic about session managers into a choice of where a job goes. Name owners feed
 * OwnerIs, which drops what was learnt from an earlier owner and asks the new one what it offers
 * and whether its session runs. Each recorded answer ends in Changed, which tries the waiting
 * decisions again. Signals write nothing into learnt_: a session signal leads to a fresh question,
 * and a dialog signal is passed on as DialogGone. The handlers share learnt_, keyed by bus name,
 * where an unset optional means not known yet.
 */
#include "platform/desktop/desktopwatch.h"

#include "platform/desktop/sessionstate.h"
#include "platform/process/application.h"
#include "platform/process/bussignal.h"
#include "platform/process/replybound.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <set>

namespace platform {

namespace {

// xfce4-session's state between its start-up and an end (XFSM_MANAGER_IDLE).
constexpr uint kXfceIdle = 1;

// Several rows may share one bus name, so the first match in table order wins; withOffers skips
// rows whose offers is null. The result points into the table and is kept by the reply handler in
// AskWhatItOffers, so the table must outlive the question.
const DesktopSessionManager* FirstRowOf(const QString& name, bool withOffers)
{
    for (const DesktopSessionManager& row : Desktops())
        if (QLatin1String(row.runs) == name && (!withOffers || row.offers))
            return &row;
    return nullptr;
}

} // namespace

// One Decide call still waiting for its answer. decisions_ owns it, while handlers hold its bare
// address, which Evaluate looks up in decisions_ before use.
struct DesktopWatch::Decision {
    int job = 0;
    std::function<void(const DesktopChoice&)> chosen;
    QTimer* bound = nullptr;
    bool late = false; // the bound for a session to start has passed
};

DesktopWatch::DesktopWatch(SessionState* session) : session_(session)
{
    if (session_)
        session_->HeardThrough(this);
    // Queued, so construction itself asks nothing. Decide may call Start first; started_ then
    // makes this queued call return at once.
    const auto start = [this] { Guarded([this] { Start(); }); };
    QMetaObject::invokeMethod(this, start, Qt::QueuedConnection);
}

DesktopWatch::~DesktopWatch() = default;

void DesktopWatch::Start()
{
    if (started_)
        return;
    started_ = true;
    for (const DesktopSessionManager& row : Desktops()) {
        // Indexing creates the entry with its owner unset, which reads as unknown until the bus
        // answers.
        learnt_[QLatin1String(row.runs)];
        // Its dialog's signals count only from it.
        if (row.dialogService)
            learnt_[QLatin1String(row.dialogService)];
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Without a bus each owner becomes known and empty rather than unknown, so a decision need
        // not wait for answers that cannot come.
        for (auto& [name, learnt] : learnt_)
            learnt.owner = QString();
        return;
    }
    owners_ = new QDBusServiceWatcher(this);
    owners_->setConnection(bus);
    owners_->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    for (const auto& [name, learnt] : learnt_)
        owners_->addWatchedService(name);
    connect(owners_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString& name, const QString&, const QString& owner) {
                Guarded([&] { OwnerIs(name, owner); });
            });
    // Any sender: a signal only has the session manager asked again.
    std::set<std::pair<QString, QString>> subscribed;
    for (const DesktopSessionManager& row : Desktops()) {
        const QString path = QLatin1String(row.path);
        const QString interface = QLatin1String(row.interface);
        // The insert runs only for rows that have a session signal, and its second is false for a
        // path and interface met before: rows that share one object subscribe once, through the
        // first of them.
        if (row.sessionRuns != SessionRuns::WhileOwned && subscribed.insert({path, interface}).second) {
            if (row.sessionRuns == SessionRuns::RunningSignal)
                SubscribeToSignal(bus, path, interface, QStringLiteral("SessionRunning"), this,
                                  SLOT(SessionRunningSignal(QDBusMessage)));
            else
                SubscribeToSignal(bus, path, interface, QStringLiteral("StateChanged"), this,
                                  SLOT(StateChangedSignal(uint, uint, QDBusMessage)));
        }
        if (!row.dialogService)
            continue;
        const QString dialogPath = QLatin1String(row.dialogPath);
        const QString dialogInterface = QLatin1String(row.dialogInterface);
        if (row.dialogCancelled)
            SubscribeToSignal(bus, dialogPath, dialogInterface, QLatin1String(row.dialogCancelled), this,
                              SLOT(DialogCancelledSignal(QDBusMessage)));
        if (row.dialogClosed)
            SubscribeToSignal(bus, dialogPath, dialogInterface, QLatin1String(row.dialogClosed), this,
                              SLOT(DialogClosedSignal(QDBusMessage)));
        for (const char* confirmed : row.dialogConfirmed)
            if (confirmed)
                SubscribeToSignal(bus, dialogPath, dialogInterface, QLatin1String(confirmed), this,
                                  SLOT(DialogConfirmedSignal(QDBusMessage)));
    }
    // Asked only after the watcher is in place, so that an owner change between the two steps is
    // still reported.
    for (const auto& [name, learnt] : learnt_)
        AskOwner(name);
}

// The returned watcher is a child of this object; the callers connect its finished signal and
// release it there with deleteLater.
QDBusPendingCallWatcher* DesktopWatch::Await(const QString& service, const QString& path,
                                             const QString& interface, const QString& method, int timeoutMs)
{
    QDBusMessage question = QDBusMessage::createMethodCall(service, path, interface, method);
    return new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(question, timeoutMs), this);
}

// Counts the question in asking, and Seen reports the name as unknown until the count is back at
// 0. Two overlapping questions take it to 2, so after the first reply, at 1, the name is still
// unknown to Seen.
void DesktopWatch::AskOwner(const QString& name)
{
    Learnt& learnt = learnt_[name];
    ++learnt.asking;
    QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    question << name;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(question), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, name] {
        watcher->deleteLater();
        Guarded([&] {
            const QDBusPendingReply<QString> reply = *watcher;
            // Lowered before OwnerIs, whose call to Changed reads Seen: with the count still at 1
            // this answer would be passed over. An error counts as no owner, which is how the bus
            // answers for a name nobody holds.
            --learnt_[name].asking;
            OwnerIs(name, reply.isError() ? QString() : reply.value());
        });
    });
}

void DesktopWatch::OwnerIs(const QString& name, const QString& owner)
{
    Learnt& learnt = learnt_[name];
    learnt.owner = owner;
    if (owner != learnt.learntFrom) {
        // Another session manager, or none: what was learnt was of the one before.
        learnt.learntFrom = owner;
        learnt.offered.reset();
        learnt.running.reset();
        if (!owner.isEmpty()) {
            AskWhatItOffers(name);
            AskWhetherItRuns(name);
        }
    }
    Changed();
}

void DesktopWatch::AskWhatItOffers(const QString& name)
{
    const DesktopSessionManager* row = FirstRowOf(name, true);
    if (!row)
        return;
    // The question goes to this owner rather than to the well-known name, so a successor cannot
    // answer in its place.
    const QString owner = learnt_[name].learntFrom;
    // However long a running session manager takes: a job waits for it rather than pass it by.
    QDBusPendingCallWatcher* watcher =
        Await(owner, QLatin1String(row->path), QStringLiteral("org.freedesktop.DBus.Introspectable"),
              QStringLiteral("Introspect"), NoReplyBound);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, name, owner, row] {
        watcher->deleteLater();
        Guarded([&] {
            Learnt& learnt = learnt_[name];
            // The owner changed while the reply was on its way, so the answer describes a session
            // manager that no longer holds the name.
            if (learnt.learntFrom != owner)
                return;
            const QDBusPendingReply<QString> reply = *watcher;
            // A failed introspection is recorded as an empty list, not left unset, so that it
            // counts as an answer.
            learnt.offered =
                reply.isError() ? QStringList() : MethodsOf(reply.value(), QLatin1String(row->interface));
            Changed();
        });
    });
}

// Nothing is asked for WhileOwned, and running stays unset. For the other kinds the old value
// stands until the reply replaces it, so a repeated signal does not make the state unknown in
// between.
void DesktopWatch::AskWhetherItRuns(const QString& name)
{
    const DesktopSessionManager* row = FirstRowOf(name, false);
    if (!row || row->sessionRuns == SessionRuns::WhileOwned)
        return;
    const QString owner = learnt_[name].learntFrom;
    const bool idleState = row->sessionRuns == SessionRuns::IdleStateSignal;
    QDBusPendingCallWatcher* watcher =
        Await(owner, QLatin1String(row->path), QLatin1String(row->interface),
              idleState ? QStringLiteral("GetState") : QStringLiteral("IsSessionRunning"), NoReplyBound);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, name, owner, idleState] {
        watcher->deleteLater();
        Guarded([&] {
            Learnt& learnt = learnt_[name];
            if (learnt.learntFrom != owner)
                return;
            // A session manager that cannot say is taken at its word that it runs, as it owns its name.
            if (watcher->isError())
                learnt.running = true;
            else if (idleState)
                learnt.running = QDBusPendingReply<uint>(*watcher).value() == kXfceIdle;
            else
                learnt.running = QDBusPendingReply<bool>(*watcher).value();
            Changed();
        });
    });
}

// False while the owner is not known yet, so a signal that arrives before the first owner answer
// is credited to nobody.
bool DesktopWatch::From(const QString& name, const QDBusMessage& message) const
{
    const auto found = learnt_.find(name);
    return found != learnt_.end() && found->second.owner && SentBy(message, *found->second.owner);
}

// The question goes out for each owned name of this kind, whoever sent the signal, but session_
// hears only of the owner's own, since Runs wipes a yes already given. Asking inside the loop adds
// no entry to learnt_, as the name is already there.
void DesktopWatch::SessionRunningSignal(const QDBusMessage& message)
{
    Guarded([&] {
        for (const auto& [name, learnt] : learnt_) {
            const DesktopSessionManager* row = FirstRowOf(name, false);
            if (!row || row->sessionRuns != SessionRuns::RunningSignal || learnt.learntFrom.isEmpty())
                continue;
            // From the session manager itself: an end under way was called off.
            if (session_ && From(name, message))
                session_->Runs();
            AskWhetherItRuns(name);
        }
    });
}

// A state other than idle also leads to a question: a change to 2 leaves session_ alone, and a
// GetState reply of 2 then turns running false.
void DesktopWatch::StateChangedSignal(uint, uint newState, const QDBusMessage& message)
{
    Guarded([&] {
        for (const auto& [name, learnt] : learnt_) {
            const DesktopSessionManager* row = FirstRowOf(name, false);
            if (!row || row->sessionRuns != SessionRuns::IdleStateSignal || learnt.learntFrom.isEmpty())
                continue;
            // Idle again, from the session manager itself: an end under way was called off.
            if (session_ && newState == kXfceIdle && From(name, message))
                session_->Runs();
            AskWhetherItRuns(name);
        }
    });
}

// For a row with a dialog service, unknown counts as yes: a missing entry or an unanswered owner
// gives true, and only an owner known to be empty gives false.
bool DesktopWatch::DialogCanShow(const DesktopSessionManager& row) const
{
    if (!row.dialogService)
        return false;
    const auto found = learnt_.find(QLatin1String(row.dialogService));
    return found == learnt_.end() || !found->second.owner || !found->second.owner->isEmpty();
}

// Rows can share a dialog service, so the loop stops at the first match and one message emits
// DialogGone once. A message from anyone but a current owner is dropped.
void DesktopWatch::DialogSignal(const QDBusMessage& message, DialogWent how)
{
    Guarded([&] {
        for (const DesktopSessionManager& row : Desktops())
            if (row.dialogService && From(QLatin1String(row.dialogService), message)) {
                emit DialogGone(how);
                return;
            }
    });
}

void DesktopWatch::DialogCancelledSignal(const QDBusMessage& message)
{
    DialogSignal(message, DialogWent::Cancelled);
}

void DesktopWatch::DialogClosedSignal(const QDBusMessage& message)
{
    DialogSignal(message, DialogWent::Closed);
}

void DesktopWatch::DialogConfirmedSignal(const QDBusMessage& message)
{
    DialogSignal(message, DialogWent::Confirmed);
}

DesktopsSeen DesktopWatch::Seen() const
{
    DesktopsSeen seen;
    for (const auto& [name, learnt] : learnt_) {
        // The entry is made even when nothing is known, so ChooseDesktop is given every name in
        // learnt_. An owner recorded earlier is withheld while a fresh question is out.
        SessionManagerSeen& manager = seen[name];
        if (learnt.asking > 0 || !learnt.owner)
            continue;
        manager.owned = !learnt.owner->isEmpty();
        manager.offered = learnt.offered;
        manager.running = learnt.running;
    }
    return seen;
}

void DesktopWatch::Decide(int job, int notRunningMs, std::function<void(const DesktopChoice&)> chosen)
{
    auto decision = std::make_unique<Decision>();
    decision->job = job;
    decision->chosen = std::move(chosen);
    decision->bound = new QTimer(this);
    decision->bound->setSingleShot(true);
    Decision* pending = decision.get();
    // The handler writes to the decision before Evaluate looks it up, so this timer must not
    // outlive the decision.
    connect(decision->bound, &QTimer::timeout, this, [this, pending] {
        pending->late = true;
        Guarded([&] { Evaluate(pending); });
    });
    decision->bound->start(notRunningMs);
    decisions_.push_back(std::move(decision));
    if (!started_) {
        Start();
    } else if (QDBusConnection::sessionBus().isConnected()) {
        // A session manager may have come or gone unseen: the bus is asked afresh.
        for (const auto& [name, learnt] : learnt_)
            AskOwner(name);
    }
    // The answer comes from the event loop, after the caller has returned.
    QMetaObject::invokeMethod(
        this, [this, pending] { Guarded([&] { Evaluate(pending); }); }, Qt::QueuedConnection);
}

// Works on a copy of the pointers: Evaluate erases from decisions_, and a chosen callback may call
// Decide, which appends. A decision gone before its turn is skipped by the lookup in Evaluate.
void DesktopWatch::Changed()
{
    std::vector<Decision*> pending;
    pending.reserve(decisions_.size());
    for (const auto& decision : decisions_)
        pending.push_back(decision.get());
    for (Decision* decision : pending)
        Evaluate(decision);
}

// Ask keeps waiting whether or not the bound has passed; only NotRunning heeds late. With
// notRunningMs at 5000, a NotRunning at 2000 ms stays pending, and one still standing at 5000 ms
// becomes Logind for the same desktop. If Ask turns into NotRunning only at 7000 ms, the switch to
// Logind comes at once.
void DesktopWatch::Evaluate(Decision* decision)
{
    const auto it = std::find_if(decisions_.begin(), decisions_.end(),
                                 [decision](const auto& d) { return d.get() == decision; });
    if (it == decisions_.end())
        return;
    DesktopChoice choice = ChooseDesktop(decision->job, Seen());
    if (choice.kind == DesktopChoice::Kind::Ask)
        return;
    if (choice.kind == DesktopChoice::Kind::NotRunning) {
        if (!decision->late)
            return;
        choice = {DesktopChoice::Kind::Logind, choice.desktop};
    }
    // Taken out of decisions_ before chosen runs, so a callback that leads back into Changed
    // cannot have it called twice.
    std::unique_ptr<Decision> done = std::move(*it);
    decisions_.erase(it);
    delete done->bound;
    done->chosen(choice);
}

} // namespace platform
