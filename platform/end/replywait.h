#pragma once
// The answer to a D-Bus request, awaited through the event loop so that the program stays live
// (its window can come back) while an administrator types a password into a polkit agent.
#include "platform/process/replybound.h"

#include <QDBusPendingCall>
#include <QString>
#include <functional>

class QObject;

namespace platform {

// What came of a request.
struct RequestOutcome {
    // Cancelled: an application or the user called the end off, and nothing of it is left.
    // CancelledByApplication: an application called it off, and the desktop's own dialog was taken
    // off the screen, where its count down to the end may still run.
    // HeldBack: other applications hold the end back, and no end was asked for; detail names them.
    // Inactive: logind asks for a password while the session is not on the screen; nothing asked for.
    // NoEnd: the desktop took the end on, and it did not come.
    enum class Kind {
        Done,
        NoBus,
        Refused,
        NoReply,
        Failed,
        Cancelled,
        CancelledByApplication,
        HeldBack,
        Inactive,
        NoEnd
    };
    Kind kind = Kind::Done;
    QString detail; // the bus's own words, for standard error
    bool operator==(const RequestOutcome&) const = default;
};
using OnOutcome = std::function<void(const RequestOutcome&)>;

// What an error answer means; an error named cancelled (when given) says that the end was called off.
RequestOutcome OutcomeOfError(const QString& name, const QString& message, const QString& cancelled = {});

// Calls done once, from the event loop, when the reply comes or the call's own timeout runs out;
// nothing is called once context is gone.
void AwaitReply(const QDBusPendingCall& call, QObject* context, OnOutcome done,
                const QString& cancelled = {});

} // namespace platform
