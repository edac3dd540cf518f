#pragma once
// The answer to a D-Bus request, awaited through the event loop so that the program stays live
// (its window can come back) while an administrator types a password into a polkit agent.
#include <QDBusPendingCall>
#include <QString>
#include <functional>

class QObject;

namespace platform {

// What came of a request.
struct RequestOutcome {
    // Cancelled: the desktop's session manager asked its applications and the user, and one of them
    // called the end off.
    enum class Kind { Done, NoBus, Refused, NoReply, Failed, Cancelled };
    Kind kind = Kind::Done;
    QString detail; // the bus's own words, for standard error
    bool operator==(const RequestOutcome&) const = default;
};
using OnOutcome = std::function<void(const RequestOutcome&)>;

// Calls done once, from the event loop, when the reply comes or the call's own timeout runs out;
// nothing is called once context is gone.
void AwaitReply(const QDBusPendingCall& call, QObject* context, OnOutcome done);

} // namespace platform
