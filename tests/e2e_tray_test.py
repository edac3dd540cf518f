"""The status icon in a real tray: xfce4-panel with its notification area, which hosts
StatusNotifierItems, nested on an X server of the test's with the test's private buses; logind is
mocked on the private system bus, so that nothing can end a real session. The item is read and driven
over D-Bus as the panel reads and drives it: its tooltip, its menu (com.canonical.dbusmenu) and the
menu's clicks."""
import os
import re
import subprocess
import shutil
import tempfile
import time

import dbus

from harness import BIN_DIR, FIRST_TICK, MORNING, PATIENCE, DesktopTestCase, main, wait_for

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"
# Where the clock line stands in the main window.
CLOCK_LINE = "1x1+147+212"
# The panel's first place, and below the panel where its menus open.
PANEL_ICON = "30x30+0+0"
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


class TrayTest(DesktopTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.home = tempfile.mkdtemp(prefix="kyd32-panel-")
        channel = os.path.join(cls.home, "config", "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channel)
        with open(os.path.join(channel, "xfce4-panel.xml"), "w") as f:
            f.write(PANEL_SETTINGS)
        cls.bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        env = dict(os.environ, HOME=cls.home, XDG_CONFIG_HOME=os.path.join(cls.home, "config"),
                   XDG_CACHE_HOME=os.path.join(cls.home, "cache"), XDG_DATA_HOME=os.path.join(cls.home, "data"),
                   NO_AT_BRIDGE="1")
        env.pop("SESSION_MANAGER", None)
        cls.panel_log = open(os.path.join(cls.home, "panel.log"), "w")
        cls.procs_of_class = []
        try:
            # The panel's settings daemon, started here rather than by the bus so that it reads the
            # test's settings.
            cls.procs_of_class.append(subprocess.Popen([XFCONFD], env=env, stdout=cls.panel_log,
                                                       stderr=subprocess.STDOUT))
            if not wait_for(lambda: cls.bus.name_has_owner("org.xfce.Xfconf"), PATIENCE, step=0.05):
                raise RuntimeError("xfconfd did not start: " + cls.panel_state())
            cls.panel = subprocess.Popen(["xfce4-panel", "--disable-wm-check"], env=env, stdout=cls.panel_log,
                                         stderr=subprocess.STDOUT)
            cls.procs_of_class.insert(0, cls.panel)
            if not wait_for(cls.host_registered, PATIENCE, step=0.1):
                raise RuntimeError("the panel's tray did not start: " + cls.panel_state())
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for proc in cls.procs_of_class:
            proc.terminate()
            proc.wait()
        cls.panel_log.close()
        cls.bus.close()
        shutil.rmtree(cls.home, ignore_errors=True)
        super().tearDownClass()

    @classmethod
    def panel_state(cls):
        cls.panel_log.flush()
        with open(os.path.join(cls.home, "panel.log")) as log:
            return f"log {log.read()[-1500:]!r}"

    @classmethod
    def watcher(cls, name):
        try:
            return cls.bus.call_blocking(WATCHER, "/StatusNotifierWatcher", PROPS, "Get", "ss", [WATCHER, name])
        except dbus.DBusException:
            return None

    @classmethod
    def host_registered(cls):
        return bool(cls.watcher("IsStatusNotifierHostRegistered"))

    def items(self):
        """The items the watcher holds, as 'service/path' or 'service'."""
        return [str(i) for i in self.watcher("RegisteredStatusNotifierItems") or []]

    def items_of(self, proc):
        """The items registered by proc: the watcher names them by the bus name of their owner."""
        found = []
        for item in self.items():
            service, _, path = item.partition("/")
            try:
                pid = self.bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                             "GetConnectionUnixProcessID", "s", [service])
            except dbus.DBusException:
                continue
            if pid == proc.pid:
                found.append((service, "/" + path if path else "/StatusNotifierItem"))
        return found

    def item(self, proc, timeout=PATIENCE):
        """(service, path) of proc's one item, once the watcher holds it."""
        found = wait_for(lambda: self.items_of(proc), timeout)
        self.assertTrue(found, f"no item of kyd32 registered; items {self.items()}, {self.desktop_state(proc.pid)}")
        self.assertEqual(len(found), 1, found)
        return found[0]

    def gone(self, proc, timeout=PATIENCE):
        self.assertTrue(wait_for(lambda: not self.items_of(proc), timeout), f"still registered: {self.items()}")

    def tooltip(self, item):
        """The tooltip's title and text, as the panel reads them."""
        _, _, title, text = self.bus.call_blocking(*item, PROPS, "Get", "ss", [ITEM, "ToolTip"])
        return str(title) + (("\n" + str(text)) if text else "")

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

    def minutes_left(self, proc, due, since):
        """The whole minutes left to due ('2026-12-14 17:10:00') that the program may have said from
        the real moment since until now, by its fake clock."""
        left = lambda moment: int((self.epoch(due) - moment - proc.offset) // 60)
        return set(range(left(time.time()), left(since) + 1))

    def menu(self, item):
        """{label: (id, visible)} of the item's menu, in its order."""
        path = self.bus.call_blocking(*item, PROPS, "Get", "ss", [ITEM, "Menu"])
        _, (_, _, children) = self.bus.call_blocking(item[0], path, MENU, "GetLayout", "iias", [0, -1, []])
        return {str(props["label"]): (int(i), bool(props.get("visible", True))) for i, props, _ in children}

    def pick(self, item, label):
        """Clicks the menu entry as the panel does when the user picks it."""
        path = self.bus.call_blocking(*item, PROPS, "Get", "ss", [ITEM, "Menu"])
        entry, visible = self.menu(item)[label]
        self.assertTrue(visible, label)
        self.bus.call_blocking(item[0], path, MENU, "Event", "isvu",
                               [entry, "clicked", dbus.String("", variant_level=1), 0])

    def click(self, item):
        self.bus.call_blocking(*item, ITEM, "Activate", "ii", [0, 0])

    def shown(self, window):
        return self.mapped(window) and not self.iconic(window)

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
        self.assertEqual([(label, visible) for label, (_, visible) in self.menu(item).items()],
                         [("Показать окно", True), ("Стоп", True), ("+10 минут", True)])
        # Kept current: the last minute says so (the minute before it, unless the start took that long).
        item = self.said(proc, "Выход из Windows в 17:00\nосталось меньше минуты", PATIENCE + 60, seen)
        self.assertLessEqual(set(seen), {"Выход из Windows в 17:00\nосталось 1 мин",
                                         "Выход из Windows в 17:00\nосталось меньше минуты"})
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

    def test_ten_minutes_later_in_the_menu_moves_the_job(self):
        proc = self.start("job=reboot", "typedt=0", "dt=17:00", "q=false", fake_time="2026-12-14 16:58:02")
        item = self.item(proc)
        since = time.time()
        self.pick(item, "+10 минут")
        self.window("ReBoot 17:10:00", pid=proc.pid)  # the taskbar names the new time
        words = re.compile(r"Перезагрузка Компьютера в 17:10:00\nосталось (\d+) мин$")
        self.said(proc, lambda text: words.match(text) and int(words.match(text)[1]) in self.minutes_left(
            proc, "2026-12-14 17:10:00", since))
        self.assertEqual(self.calls(), [])

    def test_show_in_the_menu_and_a_click_on_the_icon(self):
        proc = self.start("job=exit", "typedt=1", "dt=30", fake_time=MORNING)
        window = self.window("Exit .*", pid=proc.pid)
        self.assertTrue(self.iconic(window))
        item = self.item(proc)
        self.pick(item, "Показать окно")
        self.assertTrue(wait_for(lambda: self.shown(window), PATIENCE), self.prop(window, "WM_STATE"))
        self.click(item)
        self.assertTrue(wait_for(lambda: self.iconic(window), PATIENCE), self.prop(window, "WM_STATE"))
        self.click(item)
        self.assertTrue(wait_for(lambda: self.shown(window), PATIENCE), self.prop(window, "WM_STATE"))
        self.assertEqual(self.items_of(proc), [item])
        # The item goes with the program, ended from outside too.
        proc.terminate()
        self.exits(proc, PATIENCE)
        self.assertTrue(wait_for(lambda: all(i.partition("/")[0] != item[0] for i in self.items()), PATIENCE),
                        self.items())
        self.assertEqual(self.calls(), [])

    def test_the_panel_shows_the_icon_and_its_menu(self):
        proc = self.start("job=exit", "typedt=0", "dt=17:00", "q=false", fake_time="2026-12-14 16:35:30")
        self.item(proc)
        # The program's picture, red and yellow, in the panel's first place.
        self.assertTrue(wait_for(lambda: self.colours(PANEL_ICON) > 20, PATIENCE), "no icon drawn in the panel")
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

    def picture(self, name):
        folder = os.path.join(BIN_DIR, "test-artefacts")
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["import", "-window", "root", "-crop", "360x160+0+0", "+repage",
                        os.path.join(folder, name + ".png")], capture_output=True)

    def colours(self, area):
        """How many colours the screen shows in the area."""
        return int(self.x(["import", "-window", "root", "-crop", area, "-format", "%k", "info:"]) or 0)

    def clock_line_red(self, window):
        pixel = self.x(["import", "-window", window, "-crop", CLOCK_LINE, "-depth", "8", "txt:-"])
        return "#FF0000" in pixel

if __name__ == "__main__":
    main()
