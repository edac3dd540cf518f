"""dbusmock template: org.kde.Shutdown as Plasma's plasma-shutdown offers it (logout, logoutAndShutdown,
logoutAndReboot), for a session bus that starts it on the first call, as Plasma's own service file
has the bus do."""

BUS_NAME = "org.kde.Shutdown"
MAIN_OBJ = "/Shutdown"
MAIN_IFACE = "org.kde.Shutdown"
SYSTEM_BUS = False


def load(mock, _parameters):
    mock.AddMethods(MAIN_IFACE, [(name, "", "", "") for name in ("logout", "logoutAndShutdown", "logoutAndReboot")])
