"""dbusmock template: Ubuntu's AppIndicator extension inside GNOME Shell as kyd32 meets it on the
session bus: the shell's connection owns org.gnome.Shell, then the extension's watcher takes
org.kde.StatusNotifierWatcher on it and looks round the bus. The watcher itself is sn_watcher_mock's."""
import dbus

import sn_watcher_mock
from sn_watcher_mock import MAIN_IFACE, MAIN_OBJ, RegisterStatusNotifierHost, RegisterStatusNotifierItem  # noqa: F401

BUS_NAME = "org.gnome.Shell"
SYSTEM_BUS = False


def load(mock, parameters):
    sn_watcher_mock.load(mock, dict(parameters, appindicator=True))
    mock.connection.request_name(sn_watcher_mock.WATCHER_NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    sn_watcher_mock.look_round(mock)
