#include "platform/process/bussignal.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace platform {

bool SubscribeToSignal(QDBusConnection& bus, const QString& path, const QString& interface,
                       const QString& name, QObject* receiver, const char* slot)
{
    return bus.connect(QString(), path, interface, name, receiver, slot);
}

bool SentBy(const QDBusMessage& message, const QString& owner)
{
    return !owner.isEmpty() && message.service() == owner;
}

} // namespace platform
