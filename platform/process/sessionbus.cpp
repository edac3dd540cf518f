#include "platform/process/sessionbus.h"

#include <QtGlobal>
#include <cctype>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A value in a D-Bus address: every byte but the few that may stand as they are is %-escaped, so
// that no ',' ';' or '=' in a folder name can add to the address.
QByteArray EscapeAddressValue(const QByteArray& value)
{
    static const QByteArray plain = "-_/.\\*";
    QByteArray escaped;
    for (const char c : value) {
        if (std::isalnum(static_cast<unsigned char>(c)) || plain.contains(c))
            escaped += c;
        else
            escaped += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
    }
    return escaped;
}

} // namespace

QByteArray SessionBusAddress(const QByteArray& runtimeDir)
{
    if (!runtimeDir.isEmpty()) {
        const QByteArray socket = runtimeDir + "/bus";
        struct stat st = {};
        if (stat(socket.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid())
            return "unix:path=" + EscapeAddressValue(socket);
    }
    return "unix:path=/dev/null";
}

void PreventSessionBusAutolaunch()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", SessionBusAddress(qgetenv("XDG_RUNTIME_DIR")));
}

} // namespace platform
