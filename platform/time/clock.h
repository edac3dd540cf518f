#pragma once
// The current local date and time, behind a seam so that tests can set it.
#include <QDateTime>

namespace platform {

class IClock {
public:
    virtual ~IClock() = default;
    virtual QDateTime Now() const = 0;
};

// Follows the system clock on every call (so faketime drives it too).
class SystemClock : public IClock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

} // namespace platform
