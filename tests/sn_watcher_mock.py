"""dbusmock template: org.kde.StatusNotifierWatcher as KDE's (kded's statusnotifierwatcher, which
Plasma starts before plasmashell and its tray) keeps it: items registered by bus name or by object
path on the caller's connection, each kept as 'service/path' until its service leaves the bus; hosts
registered as org.kde.StatusNotifierHost-* names; no host until one registers. Like KDE's, it
announces changes with its own signals, not with PropertiesChanged."""
import dbus

BUS_NAME = "org.kde.StatusNotifierWatcher"
MAIN_OBJ = "/StatusNotifierWatcher"
MAIN_IFACE = "org.kde.StatusNotifierWatcher"
SYSTEM_BUS = False


def load(mock, _parameters):
    mock.AddProperties(MAIN_IFACE, {
        "RegisteredStatusNotifierItems": dbus.Array([], signature="s"),
        "IsStatusNotifierHostRegistered": dbus.Boolean(False),
        "ProtocolVersion": dbus.Int32(0),
    })
    mock.sni_hosts = []
    mock.connection.add_signal_receiver(
        lambda name, _old, new: None if new else _service_left(mock, str(name)), "NameOwnerChanged",
        "org.freedesktop.DBus", "org.freedesktop.DBus", "/org/freedesktop/DBus")


def _items(mock):
    return mock.props[MAIN_IFACE]["RegisteredStatusNotifierItems"]


def _set(mock, name, value):
    mock.props[MAIN_IFACE][name] = value


def _service_left(mock, service):
    for item in [i for i in _items(mock) if i.startswith(service + "/")]:
        _set(mock, "RegisteredStatusNotifierItems", dbus.Array([i for i in _items(mock) if i != item], signature="s"))
        mock.EmitSignal(MAIN_IFACE, "StatusNotifierItemUnregistered", "s", [item])
    if service in mock.sni_hosts:
        mock.sni_hosts.remove(service)
        _set(mock, "IsStatusNotifierHostRegistered", dbus.Boolean(bool(mock.sni_hosts)))
        mock.EmitSignal(MAIN_IFACE, "StatusNotifierHostUnregistered", "", [])


@dbus.service.method(MAIN_IFACE, in_signature="s", out_signature="", sender_keyword="sender")
def RegisterStatusNotifierItem(self, service_or_path, sender=None):
    if service_or_path.startswith("/"):
        service, path = sender, service_or_path
    else:
        service, path = service_or_path, "/StatusNotifierItem"
    item = service + path
    if item in _items(self) or not self.connection.name_has_owner(service):
        return
    _set(self, "RegisteredStatusNotifierItems", dbus.Array(list(_items(self)) + [item], signature="s"))
    self.EmitSignal(MAIN_IFACE, "StatusNotifierItemRegistered", "s", [item])


@dbus.service.method(MAIN_IFACE, in_signature="s", out_signature="")
def RegisterStatusNotifierHost(self, service):
    if ("org.kde.StatusNotifierHost-" not in service or service in self.sni_hosts
            or not self.connection.name_has_owner(service)):
        return
    self.sni_hosts.append(service)
    _set(self, "IsStatusNotifierHostRegistered", dbus.Boolean(True))
    self.EmitSignal(MAIN_IFACE, "StatusNotifierHostRegistered", "", [])
