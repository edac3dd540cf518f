// A stand-in for another application in a session whose manager takes its clients over D-Bus only
// (gnome-session 49 and later speak no XSMP): it registers as GLib's and Qt's applications do, and
// answers each QueryEndSession and EndSession with EndSessionResponse at once (gnome-session waits a
// second, then lists the client as not responding); it leaves at Stop. Prints "registered PATH"
// once it can be asked, and "asked" each time it is.
//   dbus_client refuse   says no, with a reason: the session manager lists it as holding the end
//   dbus_client agree    lets it end
#include "dbus_client.h"

#include <QCoreApplication>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing_client::Client client(argc > 1 && std::strcmp(argv[1], "refuse") == 0);
    if (!client.Register())
        return 1;
    return QCoreApplication::exec();
}
