"""The status icon in a real tray: xfce4-panel with its notification area, which hosts
StatusNotifierItems and XEmbed icons, nested on an X server of the test's with the test's private
buses; logind is mocked on the private system bus, so that nothing can end a real session. The item
is read and driven over D-Bus as the panels read and drive it: its picture (IconPixmap), its tooltip,
AppIndicator's label, its menu (com.canonical.dbusmenu) and the menu's clicks. Panels and watchers
that come after the job was armed are started while the program runs."""
import os
import re
import shutil
import subprocess
import tempfile
import time

import dbus

from harness import (BIN_DIR, FAKETIME_LIB, FIRST_TICK, MORNING, PATIENCE, BusMonitor, DesktopTestCase, main,
                     wait_for)

HERE = os.path.dirname(os.path.abspath(__file__))
WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"
# Where the clock line stands in the main window.
CLOCK_LINE = "1x1+147+212"
# The panel's first place, the rest of the panel, and below the panel where its menus open.
PANEL_ICON = "30x30+0+0"
PANEL_REST = "300x30+34+0"
MENU_AREA = "200x100+0+31"
XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"

# One panel along the top of the screen with the notification area alone in it.
PANEL_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


class Panel:
    """xfce4-panel and its settings daemon on the test's display, talking on the bus at address."""

    def __init__(self, address):
        self.address = address
        self.home = tempfile.mkdtemp(prefix="kyd32-panel-")
        channel = os.path.join(self.home, "config", "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channel)
        with open(os.path.join(channel, "xfce4-panel.xml"), "w") as f:
            f.write(PANEL_SETTINGS)
        self.log = open(os.path.join(self.home, "panel.log"), "w")
        self.procs = []
        self.bus = dbus.bus.BusConnection(address)

    def start(self):
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_CACHE_HOME=os.path.join(self.home, "cache"), XDG_DATA_HOME=os.path.join(self.home, "data"),
                   NO_AT_BRIDGE="1", DBUS_SESSION_BUS_ADDRESS=self.address)
        env.pop("SESSION_MANAGER", None)
        # The settings daemon, started here rather than by the bus so that it reads the test's settings.
        self.procs.append(subprocess.Popen([XFCONFD], env=env, stdout=self.log, stderr=subprocess.STDOUT))
        if not wait_for(lambda: self.bus.name_has_owner("org.xfce.Xfconf"), PATIENCE, step=0.05):
            raise RuntimeError("xfconfd did not start: " + self.state())
        self.panel = subprocess.Popen(["xfce4-panel", "--disable-wm-check"], env=env, stdout=self.log,
                                      stderr=subprocess.STDOUT)
        self.procs.insert(0, self.panel)

    def stop(self):
        for proc in self.procs:
            proc.terminate()
            try:
                proc.wait(timeout=PATIENCE)
            except subprocess.TimeoutExpired:
                # xfce4-panel 4.20 was seen to outlive a SIGTERM here, after an XEmbed tray row
                proc.kill()
                proc.wait()
        self.procs = []

    def close(self):
        self.stop()
        self.log.close()
        self.bus.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def state(self):
        self.log.flush()
        with open(os.path.join(self.home, "panel.log")) as log:
            return f"log {log.read()[-1500:]!r}"


# A name of the kind the panels' hosts own: calls from its connection count as the tray's.
HOST_NAME = f"org.kde.StatusNotifierHost-kyd32-test-{os.getpid()}"


def host_bus(address):
    """A connection to the bus at address that owns a host's name, as a panel's tray does."""
    bus = dbus.bus.BusConnection(address)
    bus.request_name(HOST_NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    return bus


class Monitor(BusMonitor):
    """Every method call and signal on the bus, with its sender."""

    def _filter(self, _bus, message, incoming):
        kind = message.get_message_type()
        if not incoming or kind not in (self.Gio.DBusMessageType.METHOD_CALL, self.Gio.DBusMessageType.SIGNAL):
            return message
        body = message.get_body()
        with self._lock:
            self._calls.append((message.get_member(), message.get_sender(), body.unpack() if body else ()))
        return None

    def order(self):
        """[(member, sender, arguments)] of every call and signal seen, in the order the bus sent them."""
        with self._lock:
            return list(self._calls)

    def seen(self, member, sender=None):
        """The arguments of every call or signal named member that sender (a unique name) sent, or
        [(sender, arguments)] of every one when no sender is given."""
        with self._lock:
            if sender is None:
                return [(by, args) for name, by, args in self._calls if name == member]
            return [args for name, by, args in self._calls if name == member and by == sender]


def watcher_property(bus, name):
    """The property of the watcher that runs on the bus, or None."""
    try:
        return bus.call_blocking(WATCHER, "/StatusNotifierWatcher", PROPS, "Get", "ss", [WATCHER, name])
    except dbus.DBusException:
        return None


class TrayReading:
    """What a panel reads of kyd32's item over the session bus."""

    def watcher(self, name):
        return watcher_property(self.bus, name)

    def host_registered(self):
        return bool(self.watcher("IsStatusNotifierHostRegistered"))

    def items(self):
        """The items the watcher holds, as 'service/path' or 'service'."""
        return [str(i) for i in self.watcher("RegisteredStatusNotifierItems") or []]

    def pid_of(self, name):
        try:
            return self.bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "GetConnectionUnixProcessID", "s", [name])
        except dbus.DBusException:
            return None

    def items_of(self, proc):
        """The items registered by proc: the watcher names them by the bus name of their owner, as
        'service/path', 'service' or 'service@path'."""
        found = []
        for item in self.items():
            service, _, path = item.partition("@") if "@" in item else item.partition("/")
            if self.pid_of(service) == proc.pid:
                found.append((service, path if path.startswith("/") else "/" + path if path else "/StatusNotifierItem"))
        return found

    def item(self, proc, timeout=PATIENCE):
        """(service, path) of proc's one item, once the watcher holds it."""
        found = wait_for(lambda: self.items_of(proc), timeout)
        self.assertTrue(found, f"no item of kyd32 registered; items {self.items()}, {self.desktop_state(proc.pid)}")
        self.assertEqual(len(found), 1, found)
        return found[0]

    def gone(self, proc, timeout=PATIENCE):
        self.assertTrue(wait_for(lambda: not self.items_of(proc), timeout), f"still registered: {self.items()}")

    def properties(self, item):
        """Every property at once, as AppIndicator's and Xfce's hosts read them (GetAll)."""
        return self.bus.call_blocking(*item, PROPS, "GetAll", "s", [ITEM])

    def tooltip(self, item):
        """The tooltip's title and text, as the panel reads them."""
        _, _, title, text = self.bus.call_blocking(*item, PROPS, "Get", "ss", [ITEM, "ToolTip"])
        return str(title) + (("\n" + str(text)) if text else "")

    def icon(self, item):
        """{size: ARGB bytes} of the item's picture (IconPixmap)."""
        pixmaps = self.bus.call_blocking(*item, PROPS, "Get", "ss", [ITEM, "IconPixmap"])
        self.assertTrue(all(w == h and len(data) == w * h * 4 for w, h, data in pixmaps), "malformed IconPixmap")
        return {int(w): bytes(data) for w, _, data in pixmaps}

    def said(self, proc, words, timeout=PATIENCE, seen=None):
        """Waits until proc's item says words in its tooltip (words: a text, or a function of the text);
        returns the item. seen, if given, gets every tooltip read meanwhile."""
        seen = [] if seen is None else seen
        match = words if callable(words) else words.__eq__

        def says():
            for item in self.items_of(proc):
                try:
                    seen.append(self.tooltip(item))
                except dbus.DBusException:
                    continue  # gone since it was listed
                if match(seen[-1]):
                    return item
            return None
        item = wait_for(says, timeout, step=0.1)
        self.assertTrue(item, f"the tooltip never said {words!r}; it said {seen[-3:]}")
        return item

    def menu(self, item):
        """[(label, visible, enabled)] of the item's menu, in its order; a separator as '-'."""
        path = self.bus.call_blocking(*item, PROPS, "Get", "ss", [ITEM, "Menu"])
        _, (_, _, children) = self.bus.call_blocking(item[0], path, MENU, "GetLayout", "iias", [0, -1, []])
        return [("-" if props.get("type") == "separator" else str(props["label"]), bool(props.get("visible", True)),
                 bool(props.get("enabled", True))) for _, props, _ in children]

    def entry(self, item, label):
        """(menu path, id, properties) of the menu entry with label."""
        path = self.bus.call_blocking(*item, PROPS, "Get", "ss", [ITEM, "Menu"])
        _, (_, _, children) = self.bus.call_blocking(item[0], path, MENU, "GetLayout", "iias", [0, -1, []])
        return next((path, i, props) for i, props, _ in children if props.get("label") == label)

    def pick(self, item, label, by=None):
        """Clicks the menu entry as the panel does when the user picks it; by: another connection
        than the panel's host."""
        path, entry, props = self.entry(item, label)
        self.assertTrue(props.get("visible", True), label)
        (by or self.host).call_blocking(item[0], path, MENU, "Event", "isvu",
                                        [entry, "clicked", dbus.String("", variant_level=1), 0])

    def click(self, item, by=None):
        (by or self.host).call_blocking(*item, ITEM, "Activate", "ii", [0, 0])

    def answers_at_item_path(self, name):
        """Whether anything answers at the item's path under the bus name."""
        try:
            self.bus.call_blocking(name, "/StatusNotifierItem", PROPS, "GetAll", "s", [ITEM])
            return True
        except dbus.DBusException:
            return False

    def shown(self, window):
        return self.mapped(window) and not self.iconic(window)

    def colours(self, area):
        """How many colours the screen shows in the area."""
        return int(self.x(["import", "-window", "root", "-crop", area, "-format", "%k", "info:"]) or 0)

    def one_icon_in_the_panel(self):
        """The panel shows an icon in its first place and nothing after it."""
        return self.colours(PANEL_ICON) > 20 and self.colours(PANEL_REST) == 1

    def picture(self, name, crop="360x160+0+0"):
        folder = os.path.join(BIN_DIR, "test-artefacts")
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", os.path.join(folder, name + ".png")],
                       capture_output=True)

    def faked_clock(self, clock, moment):
        """The environment that puts the program's clock at moment, movable later with set_clock."""
        self.set_clock(clock, moment)
        return dict(LD_PRELOAD=FAKETIME_LIB, FAKETIME_TIMESTAMP_FILE=clock, FAKETIME_NO_CACHE="1",
                    FAKETIME_DONT_FAKE_MONOTONIC="1")

    def looked_for_a_tray(self, monitor, proc):
        """Whether proc has asked the bus for a watcher: it does so when it first shows its job."""
        return any(args == (WATCHER,) and self.pid_of(sender) == proc.pid
                   for sender, args in monitor.seen("GetNameOwner"))


class TrayTest(TrayReading, DesktopTestCase):
    """One panel, started before the program, for every test."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        cls.host = host_bus(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        cls.panel = Panel(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        try:
            cls.panel.start()
            if not wait_for(lambda: watcher_property(cls.bus, "IsStatusNotifierHostRegistered"), PATIENCE, step=0.1):
                raise RuntimeError("the panel's tray did not start: " + cls.panel.state())
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.panel.close()
        cls.bus.close()
        cls.host.close()
        super().tearDownClass()

    def test_no_item_while_no_job_is_armed(self):
        proc = self.start(fake_time=MORNING)
        window = self.window("Выход из Win-95", pid=proc.pid)
        self.wait_for_ticks(window, 3)
        self.assertEqual(self.items_of(proc), [])

    def test_stop_in_the_menu_stops_the_job_and_takes_the_item_away(self):
        proc = self.start("job=exit", "typedt=0", "dt=17:00", "q=false", fake_time="2026-12-14 16:58:02")
        window = self.window("Exit 17:00", pid=proc.pid)
        seen = []
        item = self.item(proc)
        menu = self.menu(item)
        self.assertRegex(menu[0][0], r"^Выход из Windows в 17:00 : осталось (1 мин|меньше минуты)$")
        self.assertEqual(menu[0][1:], (True, False))  # informational: shown, not for picking
        self.assertEqual(menu[1:], [("-", True, True), ("Показать окно", True, True), ("Стоп", True, True),
                                    ("+10 минут", True, True)])
        # Kept current: the last minute says so (the minute before it, unless the start took that long).
        item = self.said(proc, "Выход из Windows в 17:00\nосталось меньше минуты", PATIENCE + 60, seen)
        self.assertLessEqual(set(seen), {"Выход из Windows в 17:00\nосталось 1 мин",
                                         "Выход из Windows в 17:00\nосталось меньше минуты"})
        self.assertEqual(self.menu(item)[0][0], "Выход из Windows в 17:00 : осталось меньше минуты")
        self.pick(item, "Стоп")
        self.gone(proc)
        # Nothing at the job's minute, and the window shows the idle clock line with Start.
        end = self.epoch("2026-12-14 17:00:00") - proc.offset + FIRST_TICK
        wait_for(lambda: time.time() > end, PATIENCE, step=0.2)
        self.assertEqual(self.calls(), [])
        self.x(["xdotool", "windowactivate", "--sync", window])
        self.assertTrue(wait_for(lambda: self.shown(window), PATIENCE))
        self.assertTrue(wait_for(lambda: not self.clock_line_red(window), PATIENCE))
        self.assertEqual(self.items_of(proc), [])
        self.assertIsNone(proc.poll())

    def test_only_the_tray_acts_and_the_item_goes_cleanly(self):
        proc = self.start("job=exit", "typedt=0", "dt=17:00", "q=false", fake_time="2026-12-14 16:40:02")
        self.window("Exit 17:00", pid=proc.pid)
        item = self.item(proc)
        owner = self.bus.get_name_owner(item[0])
        # Another program on the bus reads the item, but its clicks change nothing.
        stranger = self.bus
        self.assertEqual(self.tooltip(item), "Выход из Windows в 17:00\nосталось 19 мин")
        path, stop, _ = self.entry(item, "Стоп")
        _, later, _ = self.entry(item, "+10 минут")
        self.pick(item, "Стоп", by=stranger)
        stranger.call_blocking(item[0], path, MENU, "EventGroup", "a(isvu)",
                               [[(stop, "clicked", dbus.String("", variant_level=1), 0)]])
        self.click(item, by=stranger)
        # The host's calls are checked after the stranger's: one action for its group of two.
        self.host.call_blocking(item[0], path, MENU, "EventGroup", "a(isvu)",
                                [[(e, "clicked", dbus.String("", variant_level=1), 0) for e in (later, stop)]])
        self.window("Exit 17:10:00", pid=proc.pid)
        window = self.window("Exit 17:10:00", pid=proc.pid)
        self.pick(item, "Показать окно")
        self.assertTrue(wait_for(lambda: self.shown(window), PATIENCE), self.prop(window, "WM_STATE"))
        self.assertEqual(self.items_of(proc), [item])
        self.said(proc, "Выход из Windows в 17:10:00\nосталось 29 мин")
        # Stop from the host: the item goes Passive, then its name goes, and nothing is left that
        # answers at its path, under its name or its connection's.
        with Monitor(os.environ["DBUS_SESSION_BUS_ADDRESS"]) as monitor:
            self.pick(item, "Стоп")
            self.gone(proc)
            self.assertTrue(wait_for(lambda: not self.bus.name_has_owner(item[0]), PATIENCE))
            order = [(member, args) for member, by, args in monitor.order()
                     if (member == "NewStatus" and by == owner) or
                     (member == "NameOwnerChanged" and args and args[0] == item[0])]
        self.assertEqual(order, [("NewStatus", ("Passive",)), ("NameOwnerChanged", (item[0], owner, ""))])
        self.assertFalse(self.answers_at_item_path(item[0]))
        self.assertFalse(self.answers_at_item_path(owner))
        self.assertIsNone(proc.poll())
        self.assertEqual(self.calls(), [])

    def test_ten_minutes_later_changes_the_item_in_place(self):
        proc = self.start("job=reboot", "typedt=0", "dt=17:00", "q=false", fake_time="2026-12-14 16:58:02")
        item = self.item(proc)
        before = self.icon(item)
        owner = self.bus.get_name_owner(item[0])
        with Monitor(os.environ["DBUS_SESSION_BUS_ADDRESS"]) as monitor:
            since = time.time()
            self.pick(item, "+10 минут")
            self.window("ReBoot 17:10:00", pid=proc.pid)  # the taskbar names the new time
            words = re.compile(r"Перезагрузка Компьютера в 17:10:00\nосталось (\d+) мин$")
            self.said(proc, lambda text: words.match(text) and int(words.match(text)[1]) in self.minutes_left(
                proc, "2026-12-14 17:10:00", since))
            # The panel is told of the new picture and words; the item stays registered as it was.
            self.assertTrue(wait_for(lambda: monitor.seen("NewIcon", owner) and monitor.seen("NewToolTip", owner),
                                     PATIENCE))
            self.assertNotEqual(self.icon(item), before)
            self.assertEqual(self.items_of(proc), [item])
            self.assertEqual(self.bus.get_name_owner(item[0]), owner)
            for member in ("ReleaseName", "RequestName", "RegisterStatusNotifierItem"):
                self.assertEqual(monitor.seen(member, owner), [], member)
        self.assertEqual(self.calls(), [])

    def test_show_in_the_menu_and_a_click_on_the_icon(self):
        proc = self.start("job=exit", "typedt=1", "dt=30", fake_time=MORNING)
        window = self.window("Exit .*", pid=proc.pid)
        self.assertTrue(self.iconic(window))
        item = self.item(proc)
        self.pick(item, "Показать окно")
        self.assertTrue(wait_for(lambda: self.shown(window) and self.active(window), PATIENCE),
                        self.prop(window, "WM_STATE"))
        # The active window is minimised, and shown again.
        self.click(item)
        self.assertTrue(wait_for(lambda: self.iconic(window), PATIENCE), self.prop(window, "WM_STATE"))
        self.click(item)
        self.assertTrue(wait_for(lambda: self.shown(window) and self.active(window), PATIENCE),
                        self.prop(window, "WM_STATE"))
        # A window that another one covers comes to the front instead, once the program has seen that
        # it is no longer the active one (it has ticked since).
        cover = self.cover(window)
        self.assertTrue(wait_for(lambda: self.active(cover) and self.above(cover, window), PATIENCE))
        self.wait_for_ticks(window, 3)
        self.click(item)
        self.assertTrue(wait_for(lambda: self.above(window, cover) and self.active(window), PATIENCE),
                        self.stacking())
        self.assertTrue(self.shown(window))
        self.assertEqual(self.items_of(proc), [item])
        # The item goes with the program, ended from outside too.
        proc.terminate()
        self.exits(proc, PATIENCE)
        self.assertTrue(wait_for(lambda: all(i.partition("/")[0] != item[0] for i in self.items()), PATIENCE),
                        self.items())
        self.assertEqual(self.calls(), [])

    def test_the_picture_the_label_and_the_menu_follow_the_minutes(self):
        # 17:00 seen from these moments, each a jump of the program's clock.
        steps = [("2026-12-14 15:10:02", "109 мин"), ("2026-12-14 16:40:02", "19 мин"),
                 ("2026-12-14 16:41:02", "18 мин"), ("2026-12-14 16:59:02", "меньше минуты")]
        jobs = [("exit", "Выход из Windows"), ("logon", "Перезагрузка Windows"), ("reboot", "Перезагрузка Компьютера")]
        pictures = {}
        for key, job in jobs:
            with self.subTest(job=key):
                clock = os.path.join(self.tmp, "clock-" + key)
                proc = self.start(f"job={key}", "typedt=0", "dt=17:00", "q=false",
                                  **self.faked_clock(clock, steps[0][0]))
                item = self.item(proc)
                owner = self.bus.get_name_owner(item[0])
                with Monitor(os.environ["DBUS_SESSION_BUS_ADDRESS"]) as monitor:
                    for moment, left in steps:
                        self.set_clock(clock, moment)
                        self.said(proc, f"{job} в 17:00\nосталось {left}")
                        # No label for Xfce's panel: only GNOME's AppIndicator shows it beside the picture.
                        self.assertNotIn("XAyatanaLabel", self.properties(item))
                        self.assertEqual(self.menu(item)[0], (f"{job} в 17:00 : осталось {left}", True, False))
                        pictures[key, left] = self.icon(item)
                    self.assertEqual(monitor.seen("XAyatanaNewLabel", owner), [])
                proc.terminate()
                self.exits(proc, PATIENCE)
        self.assertEqual(self.calls(), [])
        sizes = {16, 22, 24, 32, 48}
        for (key, left), picture in pictures.items():
            self.assertEqual(set(picture), sizes)
            for (other_key, other_left), other in pictures.items():
                if (key, left) != (other_key, other_left) and (key == other_key or left == other_left):
                    # Each minute its own picture, each job its own, at every size.
                    for size in sizes:
                        self.assertNotEqual(picture[size], other[size], (key, left, other_key, other_left, size))
        self.sheet(pictures, [key for key, _ in jobs], [left for _, left in steps])

    def test_the_panel_shows_the_icon_and_its_menu(self):
        proc = self.start("job=exit", "typedt=0", "dt=17:00", "q=false", fake_time="2026-12-14 16:35:30")
        self.item(proc)
        # The picture, in the panel's first place.
        self.assertTrue(wait_for(self.one_icon_in_the_panel, PATIENCE), "no icon drawn in the panel")
        # Pictures of both under the build folder's test artefacts.
        self.x(["xdotool", "mousemove", "12", "12"])
        self.assertTrue(wait_for(lambda: self.colours(MENU_AREA) > 2, PATIENCE), "no tooltip drawn")
        self.picture("tray-tooltip")
        self.x(["xdotool", "mousemove", "600", "400"])
        self.assertTrue(wait_for(lambda: self.colours(MENU_AREA) == 1, PATIENCE), "the tooltip stayed")
        self.x(["xdotool", "mousemove", "12", "12", "click", "3"])
        self.assertTrue(wait_for(lambda: self.colours(MENU_AREA) > 2, PATIENCE), "no menu drawn")
        self.picture("tray-menu")
        self.x(["xdotool", "key", "Escape"])

    def minutes_left(self, proc, due, since):
        """The whole minutes left to due ('2026-12-14 17:10:00') that the program may have said from
        the real moment since until now, by its fake clock."""
        left = lambda moment: int((self.epoch(due) - moment - proc.offset) // 60)
        return set(range(left(time.time()), left(since) + 1))

    def active(self, window):
        return self.x(["xdotool", "getactivewindow"]).strip() == window

    def cover(self, window):
        """A window of the test's own over the upper part of window, clear of its clock line, made the
        active one as a click makes it; returns its id."""
        from Xlib import Xutil, display
        left, top, width, _ = self.frame_geometry(window)
        d = display.Display()
        self.addCleanup(d.close)
        screen = d.screen()
        cover = screen.root.create_window(left, top, width, 150, 0, screen.root_depth,
                                          background_pixel=screen.white_pixel)
        cover.set_wm_name("cover")
        cover.set_wm_normal_hints(flags=Xutil.USPosition | Xutil.USSize, x=left, y=top, width=width, height=150)
        cover.map()
        d.flush()
        found = str(cover.id)
        self.assertTrue(wait_for(lambda: "window state" in self.prop(found, "WM_STATE"), PATIENCE))
        self.x(["xdotool", "windowmove", "--sync", found, str(left), str(top)])
        self.x(["xdotool", "windowactivate", "--sync", found])
        return found

    def stacking(self):
        return self.x(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"])

    def above(self, window, other):
        """Whether the window manager stacks window above other."""
        order = [int(w.strip(","), 16) for w in self.stacking().split("#")[-1].split()]
        return order.index(int(window)) > order.index(int(other))

    def sheet(self, pictures, jobs, lefts):
        """tray-icons.png in the test artefacts: the pictures at 16, 22 and 24 pixels on a dark and a
        light panel, a job a block, a minute a column, magnified three times."""
        sizes, cell, gap = (16, 22, 24), 28, 8
        panels = ((0x2b, 0x2b, 0x2b), (0xef, 0xef, 0xef))
        width = len(jobs) * (len(lefts) * cell + gap) - gap
        height = len(panels) * len(sizes) * cell
        canvas = bytearray(width * height * 3)
        for p, panel in enumerate(panels):
            for s, size in enumerate(sizes):
                top = (p * len(sizes) + s) * cell
                for y in range(top, top + cell):
                    canvas[y * width * 3:(y + 1) * width * 3] = bytes(panel) * width
                for j, job in enumerate(jobs):
                    for m, left in enumerate(lefts):
                        data = pictures[job, left][size]
                        x0 = j * (len(lefts) * cell + gap) + m * cell + (cell - size) // 2
                        y0 = top + (cell - size) // 2
                        for y in range(size):
                            for x in range(size):
                                a, *rgb = data[(y * size + x) * 4:(y * size + x) * 4 + 4]
                                at = ((y0 + y) * width + x0 + x) * 3
                                canvas[at:at + 3] = bytes((c * a + b * (255 - a)) // 255
                                                          for c, b in zip(rgb, canvas[at:at + 3]))
        folder = os.path.join(BIN_DIR, "test-artefacts")
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "rgb:-", "-filter", "point",
                        "-resize", "300%", os.path.join(folder, "tray-icons.png")], input=bytes(canvas), check=True)

    def clock_line_red(self, window):
        pixel = self.x(["import", "-window", window, "-crop", CLOCK_LINE, "-depth", "8", "txt:-"])
        return "#FF0000" in pixel


class LateTrayTest(TrayReading, DesktopTestCase):
    """The program armed first, the tray coming later: its panel, or a watcher without a host."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        cls.host = host_bus(os.environ["DBUS_SESSION_BUS_ADDRESS"])

    @classmethod
    def tearDownClass(cls):
        cls.bus.close()
        cls.host.close()
        super().tearDownClass()

    def panel(self, address=None):
        panel = Panel(address or os.environ["DBUS_SESSION_BUS_ADDRESS"])
        self.addCleanup(panel.close)
        panel.start()
        return panel

    def armed_without_a_tray(self, clock, moment):
        """kyd32 with a job for 17:00 armed at moment (on a clock the test moves), once it has shown the
        job: its window up, and a watcher looked for on the bus. Returns (process, window)."""
        with Monitor(os.environ["DBUS_SESSION_BUS_ADDRESS"]) as monitor:
            proc = self.start("job=exit", "typedt=0", "dt=17:00", "q=false", **self.faked_clock(clock, moment))
            window = self.window("Exit 17:00", pid=proc.pid)
            self.assertTrue(wait_for(lambda: self.looked_for_a_tray(monitor, proc), PATIENCE),
                            "kyd32 never looked for a tray")
        return proc, window

    def ticks_later(self, clock, window, moment):
        """Puts the program's clock at moment and waits until its shown window has ticked there."""
        self.set_clock(clock, moment)
        self.x(["xdotool", "windowactivate", "--sync", window])
        self.wait_for_ticks(window, 3)

    def tray_manager(self):
        """Whether an XEmbed tray runs on the display (owns the tray selection of the screen)."""
        from Xlib import X, display
        d = display.Display()
        try:
            return d.get_selection_owner(d.intern_atom("_NET_SYSTEM_TRAY_S0")) != X.NONE
        finally:
            d.close()

    def tray_windows(self, proc, window):
        """proc's windows on the screen other than its main window: an XEmbed icon, docked or not."""
        return [w for w in self.search("", proc.pid) if w != window and self.mapped(w)]

    def test_a_panel_that_comes_late(self):
        # Started 10 seconds after the job was armed, or 70 (minutes have turned meanwhile).
        for later, moment, left in (("10 s", "2026-12-14 16:40:12", 19), ("70 s", "2026-12-14 16:41:12", 18)):
            with self.subTest(later=later):
                clock = os.path.join(self.tmp, "clock")
                proc, window = self.armed_without_a_tray(clock, "2026-12-14 16:40:02")
                panel = None
                try:
                    self.ticks_later(clock, window, moment)
                    self.assertEqual(self.items(), [])
                    panel = self.panel()
                    self.said(proc, f"Выход из Windows в 17:00\nосталось {left} мин")
                    # One icon, the item's: the XEmbed icon made while no tray ran does not dock, now
                    # that the program has seen the panel's XEmbed tray too (it has ticked since).
                    self.assertTrue(wait_for(self.tray_manager, PATIENCE), panel.state())
                    self.wait_for_ticks(window, 3)
                    self.assertEqual(self.tray_windows(proc, window), [])
                    self.assertTrue(wait_for(self.one_icon_in_the_panel, PATIENCE), self.items())
                finally:
                    if panel:
                        panel.stop()
                    self.kill_started()
        self.assertEqual(self.calls(), [])

    def test_a_watcher_without_a_host_comes_first(self):
        # As on Plasma, where kded's watcher runs before plasmashell's tray.
        with open(os.path.join(self.tmp, "watcher.log"), "w") as log:
            stand_in, _ = self.spawn_server_template(os.path.join(HERE, "sn_watcher_mock.py"), {}, stdout=log)
        self.addCleanup(lambda: (stand_in.terminate(), stand_in.wait()))
        clock = os.path.join(self.tmp, "clock")
        proc, _ = self.armed_without_a_tray(clock, "2026-12-14 16:40:02")
        item = self.item(proc)
        self.assertFalse(self.host_registered())
        self.assertEqual(self.colours(PANEL_ICON), 1)  # nothing on the screen yet
        # Xfce's tray, finding a watcher on the bus, hosts the items it holds.
        panel = self.panel()
        self.assertTrue(wait_for(self.one_icon_in_the_panel, PATIENCE), panel.state())
        self.assertEqual(self.tooltip(item), "Выход из Windows в 17:00\nосталось 19 мин")
        # The stand-in goes; the panel's own watcher takes the name over, and the item registers with it.
        stand_in.terminate()
        stand_in.wait()
        self.assertTrue(wait_for(lambda: self.pid_of(WATCHER) not in (None, stand_in.pid) and
                                 self.items_of(proc) == [item], PATIENCE), self.items())
        self.assertTrue(wait_for(self.one_icon_in_the_panel, PATIENCE))
        self.assertEqual(self.calls(), [])

    def stand_in(self, appindicator=False):
        """The stand-in watcher on the test's session bus, KDE's or GNOME Shell's AppIndicator
        extension; returns (process, its object)."""
        log = open(os.path.join(self.tmp, "watcher.log"), "a")
        self.addCleanup(log.close)
        template = "sn_appindicator_mock.py" if appindicator else "sn_watcher_mock.py"
        stand_in, obj = self.spawn_server_template(os.path.join(HERE, template), {}, stdout=log)
        self.addCleanup(lambda: (stand_in.poll() is None and stand_in.terminate(), stand_in.wait()))
        return stand_in, obj

    def test_a_watcher_that_drops_the_item_gets_it_back(self):
        # As AppIndicator 46 does after a failed read of a new item, while kyd32 still owns its name;
        # as KDE's watcher would; a watcher that restarts.
        for how, appindicator in (("dropped", True), ("dropped", False), ("restarted", False)):
            with self.subTest(how=how, appindicator=appindicator):
                stand_in, obj = self.stand_in(appindicator=appindicator)
                clock = os.path.join(self.tmp, "clock")
                proc, _ = self.armed_without_a_tray(clock, "2026-12-14 16:40:02")
                try:
                    item = self.item(proc)
                    named = self.items()
                    if how == "dropped":
                        obj.Drop(named[0], dbus_interface="org.kyd32.TestWatcher")
                    else:
                        stand_in.terminate()
                        stand_in.wait()
                        stand_in, obj = self.stand_in(appindicator=appindicator)
                    self.assertEqual(self.item(proc), item)
                    self.assertTrue(wait_for(lambda: self.items() == named, PATIENCE), self.items())
                    self.assertEqual(self.tooltip(item), "Выход из Windows в 17:00\nосталось 19 мин")
                finally:
                    self.kill_started()
                    stand_in.terminate()
                    stand_in.wait()
        self.assertEqual(self.calls(), [])

    def test_gnome_appindicator_that_comes_late(self):
        # It looks round the bus as it starts, and kyd32 registers with it too: one item still, and
        # the label beside the picture from the first read on, following the minutes.
        clock = os.path.join(self.tmp, "clock")
        proc, window = self.armed_without_a_tray(clock, "2026-12-14 16:40:02")
        with Monitor(os.environ["DBUS_SESSION_BUS_ADDRESS"]) as monitor:
            self.stand_in(appindicator=True)
            item = self.item(proc)
            owner = self.bus.get_name_owner(item[0])
            self.assertTrue(wait_for(lambda: self.properties(item)["XAyatanaLabel"] == "19 мин", PATIENCE),
                            self.properties(item)["XAyatanaLabel"])
            self.assertTrue(wait_for(lambda: ("19 мин", "меньше минуты") in monitor.seen("XAyatanaNewLabel", owner),
                                     PATIENCE), monitor.seen("XAyatanaNewLabel", owner))
            self.ticks_later(clock, window, "2026-12-14 16:41:12")
            self.assertTrue(wait_for(lambda: self.properties(item)["XAyatanaLabel"] == "18 мин", PATIENCE))
            self.assertTrue(wait_for(lambda: ("18 мин", "меньше минуты") in monitor.seen("XAyatanaNewLabel", owner),
                                     PATIENCE), monitor.seen("XAyatanaNewLabel", owner))
            self.wait_for_ticks(window, 3)
            self.assertEqual(self.items_of(proc), [item])
            self.assertEqual(len(self.items()), 1, self.items())
        self.assertEqual(self.calls(), [])

    def test_an_xembed_tray_that_comes_late(self):
        # The panel on a bus of its own: kyd32 sees no watcher, only the tray on the display.
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (daemon.terminate(), daemon.wait()))
        address = daemon.stdout.readline().strip()
        clock = os.path.join(self.tmp, "clock")
        proc, window = self.armed_without_a_tray(clock, "2026-12-14 16:40:02")
        self.ticks_later(clock, window, "2026-12-14 16:41:12")
        self.panel(address)
        self.assertTrue(wait_for(self.one_icon_in_the_panel, PATIENCE), "no icon docked in the panel")
        self.assertEqual(self.items(), [])
        # Its picture follows the minutes there too.
        grab = lambda: self.x(["import", "-window", "root", "-crop", PANEL_ICON, "-depth", "8", "txt:-"])
        before = grab()
        self.set_clock(clock, "2026-12-14 16:42:12")
        self.assertTrue(wait_for(lambda: grab() != before, PATIENCE), "the docked picture did not change")
        self.x(["xdotool", "mousemove", "12", "12", "click", "3"])
        self.assertTrue(wait_for(lambda: self.colours(MENU_AREA) > 2, PATIENCE), "no menu drawn")
        self.picture("tray-xembed-menu")
        self.x(["xdotool", "key", "Escape"])
        self.assertEqual(self.calls(), [])


class WaylandTrayTest(DesktopTestCase):
    """Natively on Wayland, where no tray runs."""

    def test_an_armed_job_writes_nothing_to_standard_error(self):
        import e2e_desktops_test
        _, env = e2e_desktops_test.DisplayTest.start_weston(self)
        # Armed at the window's first tick; the dry firing ends the program.
        self.start_notification_server()
        proc = self.start("job=reboot", "typedt=0", "dt=17:00", "q=false", KYD32_DRY_RUN="1",
                          fake_time="2026-12-14 16:59:50", **env)
        code, out, err = self.exits(proc, PATIENCE)
        self.assertEqual(code, 0, err[-2000:])
        self.assertIn("Reboot(true)", out)
        self.assertEqual(err, "")


if __name__ == "__main__":
    main()
