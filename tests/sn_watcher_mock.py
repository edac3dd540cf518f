"""dbusmock template: org.kde.StatusNotifierWatcher, as KDE's (kded's statusnotifierwatcher, which
Plasma starts before plasmashell and its tray) keeps it, or as Ubuntu's AppIndicator extension does
inside GNOME Shell (parameter appindicator, loaded by sn_appindicator_mock.py).

KDE's: items registered by bus name or by object path on the caller's connection, each kept as
'service/path' until its service leaves the bus; hosts registered as org.kde.StatusNotifierHost-*
names; no host until one registers. Like KDE's, it announces changes with its own signals, not with
PropertiesChanged.

AppIndicator's (sn_appindicator_mock.py, on the shell's connection, which owns org.gnome.Shell
before the watcher's name): a host is always there and no other may register; an item registered
by bus name is kept under that name alone; as it starts it looks round the bus and takes up the
items it finds there (the extension introspects every connection; this one reads each at
/StatusNotifierItem alone).

Both can be made to drop an item as AppIndicator 46 does after a failed read of it, while its name
still has an owner: org.kyd32.TestWatcher.Drop(item), with the item as the watcher names it."""
import dbus

# The watcher's name is taken once the template is loaded, as a real watcher has its methods when it
# takes it: dbusmock takes BUS_NAME before it loads the template.
BUS_NAME = "org.kyd32.TestWatcher"
WATCHER_NAME = "org.kde.StatusNotifierWatcher"
MAIN_OBJ = "/StatusNotifierWatcher"
MAIN_IFACE = "org.kde.StatusNotifierWatcher"
SYSTEM_BUS = False
TEST_IFACE = "org.kyd32.TestWatcher"


def load(mock, parameters):
    mock.appindicator = bool(parameters.get("appindicator", False))
    mock.AddProperties(MAIN_IFACE, {
        "RegisteredStatusNotifierItems": dbus.Array([], signature="s"),
        "IsStatusNotifierHostRegistered": dbus.Boolean(mock.appindicator),
        "ProtocolVersion": dbus.Int32(0),
    })
    mock.sni_hosts = []
    mock.connection.add_signal_receiver(
        lambda name, _old, new: None if new else _service_left(mock, str(name)), "NameOwnerChanged",
        "org.freedesktop.DBus", "org.freedesktop.DBus", "/org/freedesktop/DBus")
    mock.drop_item = lambda item: _drop(mock, item)
    mock.AddMethod(TEST_IFACE, "Drop", "s", "", "self.drop_item(args[0])")
    if not mock.appindicator:
        mock.connection.request_name(WATCHER_NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)


def look_round(mock):
    """AppIndicator's look round the bus as it starts, without waiting: the bus's names, the owner of
    each, then a read at /StatusNotifierItem of each owner. An item found is taken up under its owner's
    org.kde.StatusNotifierItem-* name, or as 'owner@/StatusNotifierItem' where the owner had none
    when the names were listed, unless it is held already."""
    names = [str(name) for name in mock.connection.list_names()]
    owners = {}

    def read(owner):
        item = next((n for n in owners[owner] if n.startswith("org.kde.StatusNotifierItem-")),
                    owner + "@/StatusNotifierItem")
        if not any(i in _items(mock) for i in owners[owner] + [item]):
            _add(mock, item)

    def owned(name, owner):
        owner = str(owner)
        first = owner not in owners
        owners.setdefault(owner, []).append(name if name != owner else owner)
        if first:
            mock.connection.call_async(owner, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                                       "s", ["org.kde.StatusNotifierItem"], lambda *_: read(owner),
                                       lambda *_: None, timeout=5)

    for name in names:
        mock.connection.call_async("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "GetNameOwner", "s", [name], lambda owner, name=name: owned(name, owner),
                                   lambda *_: None)


def _items(mock):
    return mock.props[MAIN_IFACE]["RegisteredStatusNotifierItems"]


def _set(mock, name, value):
    mock.props[MAIN_IFACE][name] = value


def _add(mock, item):
    if item in _items(mock):
        return
    _set(mock, "RegisteredStatusNotifierItems", dbus.Array(list(_items(mock)) + [item], signature="s"))
    mock.EmitSignal(MAIN_IFACE, "StatusNotifierItemRegistered", "s", [item])


def _drop(mock, item):
    if item not in _items(mock):
        return
    _set(mock, "RegisteredStatusNotifierItems", dbus.Array([i for i in _items(mock) if i != item], signature="s"))
    mock.EmitSignal(MAIN_IFACE, "StatusNotifierItemUnregistered", "s", [item])


def _service_left(mock, service):
    for item in [i for i in _items(mock) if i == service or i.startswith(service + "/")]:
        _drop(mock, item)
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
    if not self.connection.name_has_owner(service):
        return
    _add(self, service if self.appindicator and not service_or_path.startswith("/") else service + path)


@dbus.service.method(MAIN_IFACE, in_signature="s", out_signature="")
def RegisterStatusNotifierHost(self, service):
    if self.appindicator:
        raise dbus.exceptions.DBusException("Registering additional notification hosts is not supported",
                                            name="org.freedesktop.DBus.Error.NotSupported")
    if ("org.kde.StatusNotifierHost-" not in service or service in self.sni_hosts
            or not self.connection.name_has_owner(service)):
        return
    self.sni_hosts.append(service)
    _set(self, "IsStatusNotifierHostRegistered", dbus.Boolean(True))
    self.EmitSignal(MAIN_IFACE, "StatusNotifierHostRegistered", "", [])
