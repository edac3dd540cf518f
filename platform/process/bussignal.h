#pragma once
// A subscription to a signal on a bus that never waits. Given a service name, Qt asks the bus
// daemon for that name's owner and waits for the answer in the event loop, so none is given: the
// signal comes from any sender, and a slot that cares who sent it takes the QDBusMessage last and
// asks SentBy.
#include <QString>

class QDBusConnection;
class QDBusMessage;
class QObject;

namespace platform {

// Subscribes receiver's slot (SLOT(...)) to the signal `name` of interface at path.
bool SubscribeToSignal(QDBusConnection& bus, const QString& path, const QString& interface,
                       const QString& name, QObject* receiver, const char* slot);

// Whether message came from the peer whose unique name is owner; an empty owner sent nothing.
bool SentBy(const QDBusMessage& message, const QString& owner);

} // namespace platform
