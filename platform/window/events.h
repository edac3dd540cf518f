#pragma once
// The handlers that controls, the timer and forms raise, as the program's windows bind them.
#include "platform/process/application.h"

#include <QObject>
#include <functional>

namespace platform {

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TCloseQueryEvent = std::function<void(QObject* Sender, bool& CanClose)>;

// A handler that Qt calls: through Guarded, so nothing escapes into Qt's event loop.
inline void RaiseFromQt(const TNotifyEvent& handler, QObject* sender)
{
    Guarded([&] {
        if (handler)
            handler(sender);
    });
}

} // namespace platform
