#!/usr/bin/python3
"""Takes pictures of kyd32's status icon in KDE Plasma's system tray (plasma-workspace 5.27), as a user
sees it: the icon among the tray's own, its tooltip (the pointer on the icon) and its menu (a right
click).

    tests/look/plasma.py BUILD_DIR OUT_DIR [--lang ru_RU.UTF-8] [--keep]

Not a test: a look by hand. All private, as in tests/look/gnome.py: a system bus with logind mocked
(PowerOff and Reboot only record), a session bus whose only activatable services are kded (which
serves org.kde.StatusNotifierWatcher), the activity manager and kglobalaccel, Xvfb with kwin_x11, a
home and settings of the look's own; every process ended by its PID. Debian's plasma-workspace
comes without a shell package (plasma-desktop), so plasmashell cannot lay out a desktop here: the
tray is Plasma's own applet (org.kde.plasma.systemtray) in plasmawindowed, the same applet that a
panel holds.
"""
import argparse
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import time

from gi.repository import Gio, GLib

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("look_gnome", os.path.join(HERE, "gnome.py"))
look = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(look)

PATIENCE = look.PATIENCE
SCREEN = (1280, 800)
WATCHER = "org.kde.StatusNotifierWatcher"
# Plasma 6's kded is kded6, 5's kded5.
KDED = "kded6" if shutil.which("kded6") else "kded5"
KDE_SERVICES = (f"org.kde.{KDED}.service", "org.kde.ActivityManager.service", "org.kde.kglobalaccel.service")


class PlasmaDesktop(look.Desktop):
    """Xvfb with kwin_x11 and Plasma's system tray on private buses. Use with 'with'."""

    def _start(self):
        home = self.dir
        self.env = {
            "PATH": os.environ["PATH"],
            "LANG": self.lang,
            "HOME": home,
            "USER": os.environ.get("USER", "tester"),
            "XDG_CONFIG_HOME": self._path("config"),
            "XDG_CACHE_HOME": self._path("cache"),
            "XDG_DATA_HOME": self._path("data"),
            "XDG_RUNTIME_DIR": self._path("run"),
            "XDG_CURRENT_DESKTOP": "KDE",
            "XDG_SESSION_TYPE": "x11",
            "KDE_FULL_SESSION": "true",
            "KDE_SESSION_VERSION": "5",
            "QT_QPA_PLATFORM": "xcb",
            "KWIN_COMPOSE": "N",  # Xvfb: no compositing, the screen's own picture is what is shown
            "NO_AT_BRIDGE": "1",
        }
        for key in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[key], mode=0o700, exist_ok=True)
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self._start_bus("system", None)
        self._start_logind()
        services = self._path("services")
        os.makedirs(services)
        for name in KDE_SERVICES:
            # Plasma 6 has no bus-started kglobalaccel.
            if os.path.exists(os.path.join("/usr/share/dbus-1/services", name)):
                shutil.copy(os.path.join("/usr/share/dbus-1/services", name), services)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus("session", services)
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.env["DISPLAY"] = self._start_x()
        if shutil.which("xsetroot"):
            self.x(["xsetroot", "-solid", "#31363b"])  # a desktop's colour rather than Xvfb's black
        self._spawn("kwin_x11", ["kwin_x11", "--replace"])
        if not look.wait_for(lambda: "window id" in self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])):
            raise RuntimeError("kwin_x11 did not start: " + self.log_text("kwin_x11"))
        os.makedirs(self._path("lock", "tmp"))
        # kded, as a Plasma session starts it: its module statusnotifierwatcher serves the watcher.
        self._spawn(KDED, [KDED])
        if not look.wait_for(lambda: self.has_owner(WATCHER)):
            raise RuntimeError(f"{KDED} serves no StatusNotifierWatcher: " + self.log_text(KDED))
        self.tray = self._spawn("plasmawindowed", ["plasmawindowed", "org.kde.plasma.systemtray"])
        if not look.wait_for(lambda: self.tray.poll() is not None or self.watcher("IsStatusNotifierHostRegistered")):
            raise RuntimeError("Plasma's tray did not start: " + self.log_text("plasmawindowed"))
        if self.tray.poll() is not None:
            raise RuntimeError("Plasma's tray ended: " + self.log_text("plasmawindowed"))
        self.window = look.wait_for(self.tray_window)
        if not self.window:
            raise RuntimeError("Plasma's tray shows no window: " + self.log_text("plasmawindowed"))
        # Wide and low, as a panel holds the tray (the applet keeps a height of its own), towards the
        # bottom right corner of the screen with room for the menu and tooltip above it.
        self.x(["xdotool", "windowsize", "--sync", self.window, "400", "48"])
        self.x(["xdotool", "windowmove", "--sync", self.window, str(SCREEN[0] - 440), str(SCREEN[1] - 240)])

    def tray_window(self):
        """The applet's own window (plasmawindowed's others are its popups and tooltips)."""
        for window in self.x(["xdotool", "search", "--onlyvisible", "--class", "^plasmawindowed$"]).split():
            kind = self.x(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"]).partition("=")[2].split(",")
            if [k.strip() for k in kind] == ["_NET_WM_WINDOW_TYPE_NORMAL"]:
                return window
        return None

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        self._spawn("Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-noreset", "-screen", "0",
                             "%dx%dx24" % SCREEN, "-nolisten", "tcp"], pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            return ":" + f.readline().strip()

    def x(self, args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True).stdout

    def watcher(self, name):
        try:
            return self.bus.call_sync(WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                                      GLib.Variant("(ss)", (WATCHER, name)), GLib.VariantType("(v)"),
                                      Gio.DBusCallFlags.NONE, PATIENCE * 1000, None).unpack()[0]
        except GLib.Error:
            return None

    def pid_of(self, name):
        try:
            return self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                                      GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, PATIENCE * 1000,
                                      None).unpack()[0]
        except GLib.Error:
            return None

    def items_of(self, proc):
        """The items proc registered with the watcher: (service, path)."""
        found = []
        for item in self.watcher("RegisteredStatusNotifierItems") or []:
            service, _, path = item.partition("/")
            if self.pid_of(service) == proc.pid:
                found.append((service, "/" + path if path else "/StatusNotifierItem"))
        return found

    def kyd32(self, *keys):
        return self._spawn("kyd32", [os.path.join(self.build, "kyd32"), *keys],
                           env=dict(self.env, KYD32_LOCK_DIR=self._path("lock")))

    def screenshot(self, path, crop=None, scale=1):
        args = ["convert", "x:root"]
        if crop:
            w, h, x, y = crop
            args += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        subprocess.run(args + ["-scale", f"{scale * 100}%", path], env=self.env, check=True)
        return path

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        info = self.x(["xwininfo", "-id", window])
        value = lambda key: int(re.search(key + r"\s+(-?\d+)", info).group(1))
        return (value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:"))

    def frame(self, window):
        """geometry() with the frame that the window manager put round the window."""
        x, y, w, h = self.geometry(window)
        extents = self.x(["xprop", "-id", window, "_NET_FRAME_EXTENTS"]).partition("=")[2]
        left, right, top, bottom = (int(v) for v in extents.split(",")) if extents else (0, 0, 0, 0)
        return (x - left, y - top, w + left + right, h + top + bottom)

    def red_box(self, area):
        """Where the screen shows red within area (x, y, w, h), as (x, y, w, h) on the screen: kyd32's
        picture is the only red thing in the tray."""
        x, y, w, h = area
        found = self.x(["convert", "x:root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-fuzz", "30%", "-fill",
                        "black", "+opaque", "#e00000", "-format", "%@", "info:"])
        found = re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", found.strip())
        if not found:
            return None
        bw, bh, bx, by = (int(v) for v in found.groups())
        return None if bw * bh <= 1 or (bw >= w and bh >= h) else (x + bx, y + by, bw, bh)

    def colours(self, area):
        x, y, w, h = area
        return int(self.x(["import", "-silent", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-format", "%k",
                           "info:"]) or 0)


def run(build, out, lang, keep):
    with PlasmaDesktop(build, lang, keep) as desktop:
        proc = desktop.kyd32("job=exit", "typedt=1", "dt=25", "q=false")
        items = look.wait_for(lambda: desktop.items_of(proc) or proc.poll() is not None)
        if items is True or not items:
            raise RuntimeError(f"kyd32 registered no item: {desktop.log_text('kyd32')}")
        look.say(f"  kyd32's item: {items[0][0]}{items[0][1]}")
        # Plasma fades a new icon in: its place is read once two looks half a second apart agree.
        seen = [None]

        def settled():
            seen.append(desktop.red_box((0, 0) + SCREEN))
            return seen[-1] if seen[-1] and seen[-1] == seen[-2] else None
        icon = look.wait_for(settled, timeout=30, step=0.5)
        if not icon:
            desktop.screenshot(os.path.join(out, "plasma-tray-failed.png"))
            raise RuntimeError("no picture of kyd32 drawn in the tray")
        look.say(f"  kyd32's picture is drawn at {icon}")
        tray = desktop.frame(desktop.window)
        look.say(f"  Plasma's tray applet's window stands at {tray} (x, y, width, height, with its frame)")
        pad = 24
        area = (max(0, tray[0] - pad), max(0, tray[1] - pad), tray[2] + 2 * pad, tray[3] + 2 * pad)
        shot = lambda name, what, box=area, scale=1: look.say(
            "  " + desktop.screenshot(os.path.join(out, name), (box[2], box[3], box[0], box[1]), scale) + ": " + what)
        shot("plasma-tray.png", "Plasma's system tray (its applet in a window of its own) with kyd32's icon")
        cx, cy = icon[0] + icon[2] // 2, icon[1] + icon[3] // 2
        zoom = (max(0, cx - 40), max(0, cy - 20), 80, 40)
        shot("plasma-tray-zoom.png", "kyd32's icon, four times enlarged pixel for pixel", zoom, 4)
        # The tooltip: the pointer rests on the icon; Plasma shows it in a window of its own.
        before = set(desktop.x(["xdotool", "search", "--onlyvisible", "--name", ""]).split())
        desktop.x(["xdotool", "mousemove", str(cx), str(cy)])
        tip = look.wait_for(lambda: set(desktop.x(["xdotool", "search", "--onlyvisible", "--name", ""]).split())
                            - before, timeout=20)
        if tip:
            time.sleep(1)  # the tooltip fades in
            boxes = [desktop.geometry(w) for w in tip] + [area]
            box = union(boxes, pad)
            shot("plasma-tray-tooltip.png", "the tooltip with the pointer on kyd32's icon", box)
        else:
            look.say("  no tooltip window appeared with the pointer on the icon")
        desktop.x(["xdotool", "mousemove", "5", "5"])
        time.sleep(1)
        before = set(desktop.x(["xdotool", "search", "--onlyvisible", "--name", ""]).split())
        desktop.x(["xdotool", "mousemove", str(cx), str(cy), "click", "3"])
        menu = look.wait_for(lambda: set(desktop.x(["xdotool", "search", "--onlyvisible", "--name", ""]).split())
                             - before, timeout=20)
        if menu:
            time.sleep(1)
            box = union([desktop.geometry(w) for w in menu] + [area], pad)
            shot("plasma-tray-menu.png", "kyd32's menu after a right click on its icon", box)
            desktop.x(["xdotool", "key", "Escape"])
        else:
            look.say("  no menu appeared on a right click")
        look.say("  logind's mock received: " + look.describe_logind(desktop.logind_calls()))


def union(boxes, pad):
    left = max(0, min(b[0] for b in boxes) - pad)
    top = max(0, min(b[1] for b in boxes) - pad)
    right = min(SCREEN[0], max(b[0] + b[2] for b in boxes) + pad)
    bottom = min(SCREEN[1], max(b[1] + b[3] for b in boxes) + pad)
    return (left, top, right - left, bottom - top)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="the build folder (kyd32)")
    parser.add_argument("out", help="where the pictures go")
    parser.add_argument("--lang", default="C.UTF-8", help="the desktop's language")
    parser.add_argument("--keep", action="store_true", help="keep the desktop's folder with its logs")
    args = parser.parse_args()
    if not os.access(os.path.join(args.build, "kyd32"), os.X_OK):
        sys.exit(f"no {args.build}/kyd32: build it first (cmake --build {args.build} --target kyd32)")
    os.makedirs(args.out, exist_ok=True)
    for key in ("DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"):
        os.environ.pop(key, None)
    look.say("tray:")
    run(args.build, args.out, args.lang, args.keep)


if __name__ == "__main__":
    main()
