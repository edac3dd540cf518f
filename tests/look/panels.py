#!/usr/bin/python3
"""Takes pictures of kyd32's status icon in the trays of mate-panel (its notification area), lxqt-panel
(its Status Notifier) and xfce4-panel (its Status Tray), as a user sees them: the panel with the
icon, the icon enlarged, its tooltip (the pointer on the icon) and its menu (a right click).

    tests/look/panels.py BUILD_DIR OUT_DIR [--panel mate|lxqt|xfce]... [--lang ru_RU.UTF-8] [--keep]

Not a test: a look by hand (the packages: apt-get install --no-install-recommends mate-panel
lxqt-panel xfce4-panel). All private, as in tests/look/gnome.py and plasma.py: a system bus with
logind mocked (PowerOff and Reboot only record), a session bus whose only activatable service is
the panel's own applet where it has one, Xvfb with openbox, a home and settings of the look's own;
every process ended by its PID. Each panel runs along the top of the screen with its tray alone.
"""
import argparse
import importlib.util
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("look_plasma", os.path.join(HERE, "plasma.py"))
plasma = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(plasma)
look = plasma.look

SCREEN = plasma.SCREEN
PANEL_HEIGHT = 30
MATE_APPLET = "org.mate.panel.applet.NotificationAreaAppletFactory.service"

# MATE: one panel along the top with the notification area alone (GSettings' key file backend).
MATE_SETTINGS = """[org/mate/panel/general]
toplevel-id-list=['top']
object-id-list=['tray']

[org/mate/panel/toplevels/top]
orientation='top'
size={height}
expand=true

[org/mate/panel/objects/tray]
object-type='applet'
applet-iid='NotificationAreaAppletFactory::NotificationArea'
toplevel-id='top'
position=0
"""

LXQT_SETTINGS = """[General]
iconTheme=

[panel1]
plugins=statusnotifier
position=Top
panelSize={height}
iconSize=22
desktop=0

[statusnotifier]
type=statusnotifier
"""


class PanelDesktop(plasma.PlasmaDesktop):
    """Xvfb with openbox and one panel's tray on private buses. Use with 'with'."""

    def __init__(self, kind, build, lang, keep):
        self.kind = kind
        super().__init__(build, lang, keep)

    def _start(self):
        home = self.dir
        self.env = {
            "PATH": os.environ["PATH"], "LANG": self.lang, "HOME": home, "USER": os.environ.get("USER", "tester"),
            "XDG_CONFIG_HOME": self._path("config"), "XDG_CACHE_HOME": self._path("cache"),
            "XDG_DATA_HOME": self._path("data"), "XDG_RUNTIME_DIR": self._path("run"),
            "XDG_SESSION_TYPE": "x11", "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "keyfile",
        }
        for key in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[key], mode=0o700, exist_ok=True)
        self.env["DISPLAY"] = self._start_x()
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self._start_bus("system", None)
        self._start_logind()
        services = self._path("services")
        os.makedirs(services)
        if self.kind == "mate":
            shutil.copy(os.path.join("/usr/share/dbus-1/services", MATE_APPLET), services)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus("session", services)
        self.bus = look.Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            look.Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | look.Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        # The session bus starts the panel's applets in the desktop's environment.
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "UpdateActivationEnvironment", look.GLib.Variant("(a{ss})", (self.env,)), None,
                           look.Gio.DBusCallFlags.NONE, -1, None)
        self.x(["xsetroot", "-solid", "#3c6e9c"])
        self._spawn("openbox", ["openbox"])
        os.makedirs(self._path("lock", "tmp"))
        getattr(self, "_start_" + self.kind)()
        if not look.wait_for(lambda: self.watcher("IsStatusNotifierHostRegistered")):
            raise RuntimeError(f"{self.kind}'s tray did not start: " + self.log_text(self.kind))

    def _start_mate(self):
        folder = self._path("config", "glib-2.0", "settings")
        os.makedirs(folder)
        with open(os.path.join(folder, "keyfile"), "w") as f:
            f.write(MATE_SETTINGS.format(height=PANEL_HEIGHT))
        self._spawn(self.kind, ["mate-panel"])

    def _start_lxqt(self):
        folder = self._path("config", "lxqt")
        os.makedirs(folder)
        with open(os.path.join(folder, "panel.conf"), "w") as f:
            f.write(LXQT_SETTINGS.format(height=PANEL_HEIGHT))
        self._spawn(self.kind, ["lxqt-panel"], env=dict(self.env, QT_QPA_PLATFORM="xcb"))

    def _start_xfce(self):
        # The end-to-end tray test's panel: the Status Tray alone.
        folder = self._path("config", "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder)
        with open(os.path.join(os.path.dirname(HERE), "e2e_tray_test.py")) as f:
            text = f.read()
        settings = text.split('PANEL_SETTINGS = """', 1)[1].split('"""', 1)[0]
        with open(os.path.join(folder, "xfce4-panel.xml"), "w") as f:
            f.write(settings)
        self._spawn("xfconfd", ["/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"])
        look.wait_for(lambda: self.has_owner("org.xfce.Xfconf"))
        self._spawn(self.kind, ["xfce4-panel", "--disable-wm-check"])


def run(kind, build, out, lang, keep):
    with PanelDesktop(kind, build, lang, keep) as desktop:
        proc = desktop.kyd32("job=exit", "typedt=1", "dt=25", "q=false")
        items = look.wait_for(lambda: desktop.items_of(proc) or proc.poll() is not None)
        if items is True or not items:
            raise RuntimeError(f"kyd32 registered no item: {desktop.log_text('kyd32')}")
        look.say(f"  kyd32's item: {items[0][0]}{items[0][1]}")
        panel = (0, 0, SCREEN[0], PANEL_HEIGHT + 2)
        seen = [None]

        def settled():
            seen.append(desktop.red_box(panel))
            return seen[-1] if seen[-1] and seen[-1] == seen[-2] else None
        icon = look.wait_for(settled, timeout=30, step=0.5)
        shot = lambda name, what, box, scale=1: look.say(
            "  " + desktop.screenshot(os.path.join(out, name), (box[2], box[3], box[0], box[1]), scale) + ": " + what)
        shot(f"{kind}-panel.png", f"{kind}'s panel along the top with kyd32's item in its tray", (0, 0, 600, 40))
        if not icon:
            look.say("  no picture of kyd32 (red) drawn in the panel")
            icon = (0, 0, PANEL_HEIGHT, PANEL_HEIGHT)
        else:
            look.say(f"  kyd32's picture is drawn at {icon}")
        cx, cy = icon[0] + icon[2] // 2, icon[1] + icon[3] // 2
        shot(f"{kind}-panel-zoom.png", "the panel's left end, four times enlarged pixel for pixel",
             (0, 0, 160, PANEL_HEIGHT + 2), 4)
        desktop.x(["xdotool", "mousemove", str(cx), str(cy)])
        time.sleep(3)  # the panel shows its tooltip after a rest of the pointer
        shot(f"{kind}-tooltip.png", "the tooltip with the pointer on kyd32's icon", (0, 0, 600, 160))
        desktop.x(["xdotool", "mousemove", "600", "400"])
        time.sleep(1)
        desktop.x(["xdotool", "mousemove", str(cx), str(cy), "click", "3"])
        time.sleep(2)
        shot(f"{kind}-menu.png", "kyd32's menu after a right click on its icon", (0, 0, 600, 200))
        desktop.x(["xdotool", "key", "Escape"])
        look.say("  logind's mock received: " + look.describe_logind(desktop.logind_calls()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="the build folder (kyd32)")
    parser.add_argument("out", help="where the pictures go")
    parser.add_argument("--panel", choices=("mate", "lxqt", "xfce"), action="append")
    parser.add_argument("--lang", default="C.UTF-8", help="the desktop's language")
    parser.add_argument("--keep", action="store_true", help="keep the desktop's folder with its logs")
    args = parser.parse_args()
    if not os.access(os.path.join(args.build, "kyd32"), os.X_OK):
        sys.exit(f"no {args.build}/kyd32: build it first (cmake --build {args.build} --target kyd32)")
    os.makedirs(args.out, exist_ok=True)
    for key in ("DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"):
        os.environ.pop(key, None)
    for kind in args.panel or ["mate", "lxqt", "xfce"]:
        look.say(f"{kind}:")
        run(kind, args.build, args.out, args.lang, args.keep)


if __name__ == "__main__":
    main()
