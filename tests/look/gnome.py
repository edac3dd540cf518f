#!/usr/bin/python3
"""Takes pictures of kyd32 with the real GNOME Shell (43; 48 in a Debian 13 root): its status icon in the top bar (Ubuntu's
AppIndicator extension), the shell's end-session dialog at a log-out, and what the shell shows when
another application refuses the end of the session that a kyd32 job asked for.

    tests/look/gnome.py BUILD_DIR OUT_DIR [--case topbar|again|logout|refusal|attention]... [--lang ru_RU.UTF-8] [--keep]

The packages: apt-get install --no-install-recommends gnome-shell gnome-shell-extension-appindicator gjs
(gjs runs the shell's notifications and its helpers; the test command installs none of them).

Not a test: a look by hand. Each case runs on a desktop of its own, all private: a system bus with
logind mocked by python3-dbusmock (PowerOff and Reboot only record), a session bus whose only
activatable services are the shell's own helpers, gnome-shell --headless --wayland (its Xwayland
carries kyd32), gnome-session on the same bus (--builtin before 48), a home, settings (GSettings key file) and
runtime folder of the look's own. Nothing here can end a real session; every process is ended by its
PID. The pictures are taken with the shell's own org.gnome.Shell.Screenshot, as a screenshot tool
does; the look steers the shell through a small extension of its own (an Eval on the private bus)
and clicks with the shell's virtual pointer. Needs BUILD_DIR/kyd32, BUILD_DIR/tests/xsmp_client
(refusal), and for the program's icon in the dialog BUILD_DIR/packaging/icons (target icons).
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402  (the end-to-end tests' helpers, beside this folder)

PATIENCE = 90  # a wait for something the desktop does at once, on a busy machine
SCREEN = (1280, 800)
SHELL = ("org.gnome.Shell", "/org/gnome/Shell")
LOOK_PATH = "/org/kyd32/Look"
SESSION = ("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager")
LOGIND = "org.freedesktop.login1"
MOCK = "org.freedesktop.DBus.Mock"
EXTENSIONS = ["ubuntu-appindicators@ubuntu.com", "kyd32-look@kyd32.invalid"]

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <listen>unix:tmpdir={dir}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# The shell's settings: the two extensions on, no welcome tour, no animations (a picture never catches
# a dialog half faded in).
SETTINGS = """[org/gnome/shell]
enabled-extensions={extensions}
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/interface]
enable-animations=false
"""

# A GNOME session of the look's own: the shell is started beside it, on the same bus.
GNOME_SESSION = """[GNOME Session]
Name=kyd32 look
RequiredComponents=
"""
ADDRESS_AUTOSTART = """[Desktop Entry]
Type=Application
Name=session manager address
Exec=sh -c 'echo "$SESSION_MANAGER" > "$HOME/session-manager"'
"""

# The look's own helper inside the shell: an Eval on the private bus, and the shell's virtual pointer
# and keyboard, so that a click goes through the shell as a user's does.
LOOK_METADATA = {"uuid": "kyd32-look@kyd32.invalid", "name": "kyd32 look", "description": "Steers the shell for "
                 "tests/look/gnome.py on a private bus"}
# The shell before 45 loads an extension as a script of imports.*; from 45 as an ES module whose
# default export is the extension. The helper's body is the same in both.
LOOK_IMPORTS_43 = r"""
const { Clutter, Gio, GLib, Shell, St } = imports.gi;
const Main = imports.ui.main;
const ModalDialog = imports.ui.modalDialog;
const EndSessionDialog = imports.ui.endSessionDialog;
"""
LOOK_IMPORTS_45 = r"""
import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Shell from 'gi://Shell';
import St from 'gi://St';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as ModalDialog from 'resource:///org/gnome/shell/ui/modalDialog.js';
import * as EndSessionDialog from 'resource:///org/gnome/shell/ui/endSessionDialog.js';
import {Extension as ShellExtension} from 'resource:///org/gnome/shell/extensions/extension.js';
"""
LOOK_BODY = r"""

const IFACE = `<node><interface name="org.kyd32.Look">
  <method name="Eval"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
</interface></node>`;

let pointer = null;
let keyboard = null;

function now() {
    return GLib.get_monotonic_time();
}

function click(x, y, button = Clutter.BUTTON_PRIMARY) {
    const seat = Clutter.get_default_backend().get_default_seat();
    pointer ??= seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
    pointer.notify_absolute_motion(now(), x, y);
    pointer.notify_button(now(), button, Clutter.ButtonState.PRESSED);
    pointer.notify_button(now(), button, Clutter.ButtonState.RELEASED);
    return true;
}

function key(keyval) {
    const seat = Clutter.get_default_backend().get_default_seat();
    keyboard ??= seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
    keyboard.notify_keyval(now(), keyval, Clutter.KeyState.PRESSED);
    keyboard.notify_keyval(now(), keyval, Clutter.KeyState.RELEASED);
    return true;
}

function box(actor) {
    const [x, y] = actor.get_transformed_position();
    const [w, h] = actor.get_transformed_size();
    return [Math.round(x), Math.round(y), Math.round(w), Math.round(h)];
}

// Every text shown under an actor, in order.
function texts(actor) {
    const found = [];
    const walk = a => {
        if (!a.visible)
            return;
        if (a instanceof St.Label && a.text)
            found.push(a.text);
        else if (a instanceof Clutter.Text && a.text && !(a.get_parent() instanceof St.Label))
            found.push(a.text);
        a.get_children().forEach(walk);
    };
    walk(actor);
    return found;
}

function indicators() {
    return Object.entries(Main.panel.statusArea)
        .filter(([id, item]) => id.startsWith('appindicator-') && item);
}

function endSessionDialog() {
    return Main.layoutManager.modalDialogGroup.get_children()
        .find(a => a instanceof EndSessionDialog.EndSessionDialog) ?? null;
}

function dialogState() {
    const d = endSessionDialog();
    if (!d)
        return null;
    const states = Object.entries(ModalDialog.State).find(([, v]) => v === d.state);
    return {
        state: states ? states[0] : String(d.state),
        title: d._messageDialogContent.title,
        description: d._messageDialogContent.description,
        applications: d._applicationSection.visible
            ? d._applicationSection.list.get_children().map(texts) : [],
        pending: d._applications.length - d._applicationSection.list.get_n_children(),
        buttons: d.buttonLayout.get_children().filter(b => b.visible).map(b => [b.label, box(b)]),
    };
}

function windows() {
    return global.get_window_actors().map(a => a.meta_window).map(w => {
        const r = w.get_frame_rect();
        return { title: w.get_title(), minimized: w.minimized, pid: w.get_pid(), box: [r.x, r.y, r.width, r.height] };
    });
}

// The message tray's notifications (the shell's own "is ready" notice among them), by source.
function notices() {
    return Main.messageTray.getSources().map(s => ({
        source: s.title,
        notifications: s.notifications.map(n => [n.title, n.bannerBodyText ?? '']),
    }));
}

function focused() {
    return global.display.focus_window?.get_title() ?? null;
}

// The Eval on the bus; a direct eval, so that the code sees this module's names (Main, texts...).
function look() {
    return {
        Eval(code) {
            // eslint-disable-next-line no-eval
            return JSON.stringify(eval(code) ?? null);
        },
    };
}

function exportLook() {
    const impl = Gio.DBusExportedObject.wrapJSObject(IFACE, look());
    impl.export(Gio.DBus.session, '/org/kyd32/Look');
    return impl;
}
"""
LOOK_EXTENSION_43 = LOOK_IMPORTS_43 + LOOK_BODY + r"""
class Extension {
    enable() {
        this._impl = exportLook();
    }

    disable() {
        this._impl.unexport();
        this._impl = null;
    }
}

function init() {
    return new Extension();
}
"""
LOOK_EXTENSION_45 = LOOK_IMPORTS_45 + LOOK_BODY + r"""
export default class LookExtension extends ShellExtension {
    enable() {
        this._impl = exportLook();
    }

    disable() {
        this._impl.unexport();
        this._impl = null;
    }
}
"""


def look_extension(shell_version):
    """The helper's metadata.json and extension.js for this major version of the shell."""
    metadata = dict(LOOK_METADATA, **{"shell-version": [str(shell_version)]})
    return json.dumps(metadata), LOOK_EXTENSION_45 if shell_version >= 45 else LOOK_EXTENSION_43


def wait_for(predicate, timeout=PATIENCE, step=0.1):
    """The tests' own wait, with the look's longer bound by default."""
    return harness.wait_for(predicate, timeout, step)


def running(pid):
    """Whether a process that is not our child still runs (a zombie its parent has not reaped has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def say(text):
    print(text, flush=True)


class Desktop:
    """One private GNOME desktop: buses, logind mock, gnome-shell, gnome-session. Use with 'with'."""

    def __init__(self, build, lang, keep=False):
        self.build = os.path.abspath(build)
        self.lang = lang
        self.keep = keep
        self.dir = tempfile.mkdtemp(prefix="kyd32-look-gnome-")
        os.chmod(self.dir, 0o700)
        self.procs = []  # (name, Popen), in the order started
        self.bus_pids = set()  # processes the session bus started, found at the end
        self.logs = {}
        # (43,), (48, 0): the form of the look's extension and how the session starts depend on it.
        self.shell_version = harness.version_of("gnome-shell")
        self.session_version = harness.version_of("gnome-session")

    # ---- start -------------------------------------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *_):
        self.close()

    def _path(self, *parts):
        return os.path.join(self.dir, *parts)

    def _write(self, text, *parts):
        name = self._path(*parts)
        os.makedirs(os.path.dirname(name), exist_ok=True)
        with open(name, "w") as f:
            f.write(text)
        return name

    def _log(self, name):
        self.logs[name] = open(self._path(name + ".log"), "w")
        return self.logs[name]

    def _spawn(self, name, args, env=None, **kwargs):
        kwargs.setdefault("stdout", self._log(name))
        kwargs.setdefault("stderr", subprocess.STDOUT)
        proc = subprocess.Popen(args, env=env or self.env, **kwargs)
        self.procs.append((name, proc))
        return proc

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
            # No autostart entries or settings of the machine's own.
            "XDG_CONFIG_DIRS": self._path("etc"),
            "XDG_DATA_DIRS": self._path("data") + ":/usr/local/share:/usr/share",
            "XDG_CURRENT_DESKTOP": "GNOME",
            "XDG_SESSION_DESKTOP": "gnome",
            "XDG_SESSION_TYPE": "wayland",
            "XDG_SESSION_CLASS": "user",
            "XDG_SESSION_ID": "auto",
            "GSETTINGS_BACKEND": "keyfile",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
        }
        for key in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_DIRS"):
            os.makedirs(self.env[key], mode=0o700, exist_ok=True)
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self._start_bus("system", None)
        self._start_logind()
        services = self._path("services")
        os.makedirs(services)
        for name in os.listdir("/usr/share/dbus-1/services"):
            if name.startswith("org.gnome.Shell."):
                shutil.copy(os.path.join("/usr/share/dbus-1/services", name), services)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus("session", services)
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self._prepare_home()
        self._start_shell()
        self._start_session()

    def _start_bus(self, kind, services):
        config = self._write(BUS_CONFIG.format(kind=kind, dir=self.dir, services=services or self._path("none")),
                             f"{kind}-bus.conf")
        read_fd, write_fd = os.pipe()
        self._spawn(kind + "-bus", ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                                    f"--print-address={write_fd}"], env={"PATH": os.environ["PATH"]},
                    pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            address = f.readline().strip()
        if not address:
            raise RuntimeError(f"the {kind} bus did not start")
        return address

    def _start_logind(self):
        """logind mocked: PowerOff and Reboot only record; one active session 'auto' of this user."""
        self.logind_log = self._path("logind-calls.log")
        env = {"PATH": os.environ["PATH"], "DBUS_SYSTEM_BUS_ADDRESS": self.env["DBUS_SYSTEM_BUS_ADDRESS"]}
        self._spawn("logind", ["/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind", "-l",
                               self.logind_log], env=env)
        self.system = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SYSTEM_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        if not wait_for(lambda: self.has_owner(LOGIND, self.system)):
            raise RuntimeError("the logind mock did not start: " + self.log_text("logind"))
        self.system.call_sync(LOGIND, "/org/freedesktop/login1", MOCK, "AddSession",
                              GLib.Variant("(ssusb)", ("auto", "seat0", os.getuid(), self.env["USER"], True)),
                              None, Gio.DBusCallFlags.NONE, PATIENCE * 1000, None)
        self.logind_setup = len(self.read("logind-calls.log").splitlines())

    def _prepare_home(self):
        extensions = "[" + ", ".join(f"'{e}'" for e in EXTENSIONS) + "]"
        self._write(SETTINGS.format(extensions=extensions), "config", "glib-2.0", "settings", "keyfile")
        look = ("data", "gnome-shell", "extensions", LOOK_METADATA["uuid"])
        metadata, extension = look_extension(self.shell_version[0])
        self._write(metadata, *look, "metadata.json")
        self._write(extension, *look, "extension.js")
        self._write(GNOME_SESSION, "data", "gnome-session", "sessions", "kyd32-look.session")
        self._write(ADDRESS_AUTOSTART, "config", "autostart", "session-manager.desktop")
        # kyd32's launcher and icon, as its package installs them, so that the shell can name it.
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "kyd32.desktop")) as f:
            launcher = f.read().replace("Exec=kyd32", "Exec=" + os.path.join(self.build, "kyd32"))
        self._write(launcher, "data", "applications", "kyd32.desktop")
        icons = os.path.join(self.build, "packaging", "icons")
        for size in os.listdir(icons) if os.path.isdir(icons) else []:
            folder = self._path("data", "icons", "hicolor", f"{size}x{size}", "apps")
            os.makedirs(folder, exist_ok=True)
            shutil.copy(os.path.join(icons, size, "kyd32.png"), folder)
        os.makedirs(self._path("lock", "tmp"))

    def _start_shell(self):
        # The look's extension is found in XDG_DATA_HOME; the shell would warn of a second copy.
        env = dict(self.env, XDG_DATA_DIRS="/usr/local/share:/usr/share")
        self.shell = self._spawn("gnome-shell", ["gnome-shell", "--headless", "--wayland", "--virtual-monitor",
                                                 "%dx%d" % SCREEN, "--wayland-display=kyd32-look"], env=env)
        if not wait_for(lambda: self.shell.poll() is not None or self.look_ready()):
            raise RuntimeError("gnome-shell did not start: " + self.log_text("gnome-shell"))
        if self.shell.poll() is not None:
            raise RuntimeError("gnome-shell ended: " + self.log_text("gnome-shell"))
        # The shell opens in its overview after the start; a user closes it.
        wait_for(lambda: self.eval("!Main.layoutManager._startingUp"))
        self.eval("Main.overview.hide()")
        wait_for(lambda: self.eval("!Main.overview.visible && !Main.overview.animationInProgress"))
        # Run as root, the shell says so in a notification over the top bar: not what a user sees.
        if os.getuid() == 0:
            wait_for(lambda: self.eval("Main.messageTray.getSources().length > 0"), timeout=10)
            self.eval("Main.messageTray.getSources().forEach(s => s.destroy())")
        self.display = self.eval("GLib.getenv('DISPLAY')")
        self.xauthority = self.eval("GLib.getenv('XAUTHORITY')")
        if not self.display:
            raise RuntimeError("the shell has no Xwayland: " + self.log_text("gnome-shell"))

    def _start_session(self):
        env = dict(self.env, DISPLAY=self.display, WAYLAND_DISPLAY="kyd32-look")
        if self.xauthority:
            env["XAUTHORITY"] = self.xauthority
        # Without systemd, gnome-session 48 runs its own services unasked; before 48 it is told to.
        builtin = ["--builtin"] if self.session_version < (48,) else []
        self.session = self._spawn("gnome-session", ["gnome-session", *builtin, "--session=kyd32-look",
                                                     "--disable-acceleration-check"], env=env)
        address = wait_for(lambda: self.read("session-manager"))
        if not address:
            raise RuntimeError("gnome-session did not start: " + self.log_text("gnome-session"))
        self.session_manager = address.strip()
        if not wait_for(lambda: self.call_session("IsSessionRunning", reply="(b)") == (True,)):
            raise RuntimeError("gnome-session is not running: " + self.log_text("gnome-session"))

    # ---- use ---------------------------------------------------------------------------------

    def read(self, name):
        try:
            with open(self._path(name)) as f:
                return f.read()
        except OSError:
            return None

    def log_text(self, name, tail=3000):
        self.logs[name].flush()
        return (self.read(name + ".log") or "")[-tail:]

    def has_owner(self, name, bus=None):
        try:
            return (bus or self.bus).call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                               "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                                               Gio.DBusCallFlags.NONE, PATIENCE * 1000, None).unpack()[0]
        except GLib.Error:
            return False

    def look_ready(self):
        try:
            return self.eval("true")
        except GLib.Error:
            return False

    def eval(self, code):
        """Runs code in the shell (the look's extension) and returns its value, through JSON."""
        reply = self.bus.call_sync(SHELL[0], LOOK_PATH, "org.kyd32.Look", "Eval", GLib.Variant("(s)", (code,)),
                                   GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, PATIENCE * 1000, None)
        return json.loads(reply.unpack()[0])

    def call_session(self, method, signature=None, args=(), reply="()"):
        try:
            return self.bus.call_sync(*SESSION, method, GLib.Variant(signature, tuple(args)) if signature else None,
                                      GLib.VariantType(reply), Gio.DBusCallFlags.NONE, PATIENCE * 1000,
                                      None).unpack()
        except GLib.Error as error:
            return error

    def call_session_later(self, method, signature=None, args=()):
        """Sends the call and does not wait: gnome-session answers some only when the session ends."""
        self.bus.call(*SESSION, method, GLib.Variant(signature, tuple(args)) if signature else None, None,
                      Gio.DBusCallFlags.NONE, -1, None, None, None)
        self.bus.flush_sync(None)

    def app_env(self):
        """The environment of an application started in this session: Xwayland, the session's buses
        and session manager, kyd32's lock in the look's folder."""
        env = dict(self.env, DISPLAY=self.display, WAYLAND_DISPLAY="kyd32-look", SESSION_MANAGER=self.session_manager,
                   ICEAUTHORITY=os.path.join(self.env["XDG_RUNTIME_DIR"], "ICEauthority"),
                   KYD32_LOCK_DIR=self._path("lock"))
        if self.xauthority:
            env["XAUTHORITY"] = self.xauthority
        return env

    def kyd32(self, *keys):
        return self._spawn("kyd32", [os.path.join(self.build, "kyd32"), *keys], env=self.app_env())

    def xsmp_client(self, answer):
        # On X11: a Qt application under a Wayland compositor would choose Wayland, where there is no XSMP.
        proc = self._spawn("xsmp_client", [os.path.join(self.build, "tests", "xsmp_client"), answer],
                           env=dict(self.app_env(), QT_QPA_PLATFORM="xcb"), stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
        proc.lines = []
        threading.Thread(target=lambda: proc.lines.extend(iter(proc.stdout.readline, "")), daemon=True).start()
        if not wait_for(lambda: any(line.startswith("registered") for line in proc.lines)):
            raise RuntimeError("xsmp_client did not register: " + self.log_text("gnome-session"))
        return proc

    def screenshot(self, path, crop=None, scale=1):
        """A picture of the whole screen through org.gnome.Shell.Screenshot, which answers only the
        desktop's own screenshot tools: the look owns one of their names on the private bus."""
        if not getattr(self, "_screenshot_name", False):
            owned = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "RequestName", GLib.Variant("(su)", ("org.gnome.Screenshot", 0)),
                                       GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, PATIENCE * 1000, None)
            self._screenshot_name = owned.unpack() == (1,)
        full = path if not crop else path + ".full.png"

        def take():
            try:
                return self.bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                          "org.gnome.Shell.Screenshot", "Screenshot",
                                          GLib.Variant("(bbs)", (False, False, full)), GLib.VariantType("(bs)"),
                                          Gio.DBusCallFlags.NONE, PATIENCE * 1000, None).unpack()[0]
            except GLib.Error as error:
                # The shell learns the name's owner a moment after the bus has it.
                if "not allowed" in error.message:
                    return False
                raise
        if not wait_for(take, step=0.5):
            raise RuntimeError("the shell took no screenshot")
        if crop:
            w, h, x, y = crop
            subprocess.run(["convert", full, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-scale", f"{scale * 100}%",
                            path], check=True)
            os.remove(full)
        return path

    def logind_calls(self):
        """Every call that reached logind's mock since the desktop was set up: '<time> <method> <args>'."""
        return (self.read("logind-calls.log") or "").splitlines()[self.logind_setup:]

    def logind_ends(self):
        """The calls that would end something (PowerOff, Reboot, Terminate...)."""
        ends = ("PowerOff", "Reboot", "Halt", "Suspend", "Hibernate", "HybridSleep", "Terminate", "Kill")
        return [line for line in self.logind_calls() if len(line.split()) > 1 and line.split()[1].startswith(ends)]

    def windows(self):
        return self.eval("windows()")

    def inhibitors(self):
        """gnome-session's inhibitors: [(app id, reason, flags)], what the shell's dialog is given."""
        found = []
        paths = self.call_session("GetInhibitors", reply="(ao)")
        for path in paths[0] if isinstance(paths, tuple) else []:
            values = []
            for method, reply in (("GetAppId", "(s)"), ("GetReason", "(s)"), ("GetFlags", "(u)")):
                try:
                    values.append(self.bus.call_sync(SESSION[0], path, "org.gnome.SessionManager.Inhibitor", method,
                                                     None, GLib.VariantType(reply), Gio.DBusCallFlags.NONE,
                                                     PATIENCE * 1000, None).unpack()[0])
                except GLib.Error as error:
                    values.append(error.message)
            found.append(tuple(values))
        return found

    # ---- end ---------------------------------------------------------------------------------

    def _bus_started(self):
        """The processes the session bus started (the shell's helpers), by the PIDs the bus tells."""
        try:
            names = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "ListNames", None, GLib.VariantType("(as)"), Gio.DBusCallFlags.NONE, 5000,
                                       None).unpack()[0]
        except GLib.Error:
            return set()
        ours = {proc.pid for _, proc in self.procs} | {os.getpid()}
        pids = set()
        for name in names:
            if name.startswith(":") or name == "org.freedesktop.DBus":
                continue
            try:
                pid = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                                         GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
            except GLib.Error:
                continue
            if pid not in ours:
                pids.add(pid)
        return pids

    def close(self):
        if hasattr(self, "bus") and not self.bus.is_closed():
            self.bus_pids |= self._bus_started()
        for name, proc in reversed(self.procs):
            if proc.poll() is None and not name.endswith("-bus"):
                proc.send_signal(signal.SIGCONT)  # one the look held would not end before
                proc.terminate()
                try:
                    proc.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        for pid in self.bus_pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        wait_for(lambda: not [pid for pid in self.bus_pids if running(pid)], timeout=20)
        for name, proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                proc.wait()
        left = [name for name, proc in self.procs if proc.poll() is None]
        left += [str(pid) for pid in self.bus_pids if running(pid)]
        if left:
            say(f"  still running after the end: {left}")
        for log in self.logs.values():
            log.close()
        if self.keep:
            say(f"  (logs kept in {self.dir}; the session bus had started {sorted(self.bus_pids) or 'nothing'})")
        else:
            shutil.rmtree(self.dir, ignore_errors=True)








class Monitor:
    """The end-of-session conversation on the session bus, as a bus monitor sees it: calls of
    org.gnome.SessionManager, the shell's end-session dialog (Open, Close and its signals), and the
    answers to those calls, each with its time from the start."""

    INTERFACES = ("org.gnome.SessionManager", "org.gnome.SessionManager.EndSessionDialog")
    QUIET = ("IsSessionRunning", "GetInhibitors", "GetAppId", "GetReason", "GetFlags")

    def __init__(self, desktop):
        self.start = time.monotonic()
        self.lines = []
        self.calls = {}
        self.lock = threading.Lock()
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.bus = Gio.DBusConnection.new_for_address_sync(desktop.env["DBUS_SESSION_BUS_ADDRESS"], flags, None, None)
        self.bus.add_filter(self._filter)
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                           "BecomeMonitor", GLib.Variant("(asu)", ([], 0)), None, Gio.DBusCallFlags.NONE, -1, None)

    def _filter(self, _bus, message, incoming):
        if not incoming:
            return message
        kind = message.get_message_type()
        now = time.monotonic() - self.start
        body = message.get_body()
        args = body.unpack() if body else ()
        with self.lock:
            if kind in (Gio.DBusMessageType.METHOD_CALL, Gio.DBusMessageType.SIGNAL):
                if message.get_interface() not in self.INTERFACES or message.get_member() in self.QUIET:
                    return None
                what = "signal" if kind == Gio.DBusMessageType.SIGNAL else "call"
                self.lines.append(f"{now:6.1f} s  {what} {message.get_member()}{tuple(args)!r}"
                                  f"{' to ' + message.get_destination() if message.get_destination() else ''}")
                if kind == Gio.DBusMessageType.METHOD_CALL:
                    self.calls[(message.get_sender(), message.get_serial())] = message.get_member()
            else:
                member = self.calls.pop((message.get_destination(), message.get_reply_serial()), None)
                if member is None:
                    return message  # the answer to BecomeMonitor is awaited; others go unmatched
                if kind == Gio.DBusMessageType.ERROR:
                    self.lines.append(f"{now:6.1f} s  error to {member}: {message.get_error_name()} {args!r}")
                else:
                    self.lines.append(f"{now:6.1f} s  reply to {member}")
        return None  # a monitor only listens

    def text(self):
        with self.lock:
            return "\n".join("    " + line for line in self.lines) or "    (nothing)"

    def close(self):
        self.bus.close_sync(None)


def describe_dialog(state):
    if not state or state["state"] not in ("OPENING", "OPENED"):
        return "no end-session dialog is open"
    apps = "; ".join(" — ".join(texts) for texts in state["applications"]) or "no application listed"
    buttons = ", ".join(label for label, _ in state["buttons"])
    return f"the shell's end-session dialog '{state['title']}': '{state['description']}'; {apps}; buttons {buttons}"


def describe_logind(lines):
    """The mock's log in short: each call that does something in full, the reads counted."""
    reads = {}
    said = []
    for line in lines:
        stamp, _, rest = line.partition(" ")
        method = rest.split(" ", 1)[0]
        if method in ("Get", "GetAll", "ListSessions", "ListUsers", "ListSeats") or method.startswith("Can"):
            reads[method] = reads.get(method, 0) + 1
        else:
            said.append(time.strftime("%H:%M:%S", time.localtime(float(stamp))) + " " + rest)
    counted = ", ".join(f"{method} ×{count}" if count > 1 else method for method, count in reads.items())
    return "; ".join(said + ([f"reads: {counted}"] if counted else [])) or "nothing"


def drawn(path, box):
    """Whether the middle of box, in the picture at path, differs from the desktop's background."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    picture = GdkPixbuf.Pixbuf.new_from_file(path)
    pixels, stride, channels = picture.get_pixels(), picture.get_rowstride(), picture.get_n_channels()

    def at(x, y):
        return pixels[y * stride + x * channels:y * stride + x * channels + 3]
    return at(box[0] + box[2] // 2, box[1] + box[3] // 2) != at(box[0] + box[2] // 2, SCREEN[1] - 1)


def describe_windows(windows):
    shown = [(w["title"] or "(untitled)") + (" (minimised)" if w["minimized"] else "") for w in windows
             if w["title"] != "gnome-shell"]
    return "windows: " + (", ".join(shown) if shown else "none")


class Look:
    """The cases. Each one runs on a fresh desktop and writes its pictures into out."""

    def __init__(self, build, out, lang, keep):
        self.build, self.out, self.lang, self.keep = build, out, lang, keep

    def picture(self, desktop, name, what, crop=None, scale=1):
        path = desktop.screenshot(os.path.join(self.out, name), crop, scale)
        say(f"  {path}: {what}")

    def kyd32_item(self, desktop, indicator_id):
        """What kyd32's StatusNotifierItem offers the extension (read over D-Bus as the extension reads it)."""
        name = indicator_id[len("appindicator-"):]
        # "service@path", or the service and the path run together ("service/path").
        service, _, path = name.partition("@") if "@" in name else name.partition("/")
        path = path if path.startswith("/") and len(path) > 1 else "/StatusNotifierItem"
        try:
            props = desktop.bus.call_sync(service, path, "org.freedesktop.DBus.Properties", "GetAll",
                                          GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)),
                                          GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, PATIENCE * 1000,
                                          None).unpack()[0]
        except GLib.Error as error:
            return {"error": error.message}
        found = {key: props.get(key) for key in ("Id", "Title", "Status", "IconName", "XAyatanaLabel",
                                                 "XAyatanaLabelGuide") if key in props}
        found["IconPixmap sizes"] = [f"{w}x{h}" for w, h, _ in props.get("IconPixmap", [])]
        tooltip = props.get("ToolTip")
        if tooltip:
            found["ToolTip"] = (tooltip[2], tooltip[3])
        return found

    def indicator(self, desktop, proc):
        """kyd32's icon in the top bar, once the extension shows it with its picture."""
        def ready():
            if proc.poll() is not None:
                raise RuntimeError(f"kyd32 ended with {proc.returncode}: {desktop.log_text('kyd32')}")
            return desktop.eval("indicators().filter(([, i]) => i.visible && i._icon?.gicon)"
                                ".map(([id, i]) => ({id, box: box(i), label: i._label?.text ?? null, "
                                "icon: i._icon.gicon.constructor.name, texts: texts(i)}))")
        found = wait_for(ready)
        if not found:
            raise RuntimeError("no icon of kyd32 in the top bar: " + desktop.log_text("gnome-shell"))
        return found[0]

    def topbar(self):
        with Desktop(self.build, self.lang, self.keep) as desktop:
            proc = desktop.kyd32("job=exit", "typedt=1", "dt=25", "q=false")
            icon = self.indicator(desktop, proc)
            time.sleep(1)  # the extension sets the label and the picture's size a moment after showing the icon
            icon = self.indicator(desktop, proc)
            item = self.kyd32_item(desktop, icon["id"])
            say(f"  kyd32's item as the extension reads it: {json.dumps(item, ensure_ascii=False)}")
            say(f"  the extension shows it at {icon['box']} (x, y, width, height), picture {icon['icon']}, "
                f"label {icon['label']!r}")
            x, y, w, h = icon["box"]
            self.picture(desktop, "gnome-topbar.png",
                         f"the top bar with kyd32's icon at its right end (label: {icon['label'] or 'none'}); "
                         + describe_windows(desktop.windows()), crop=(SCREEN[0], 32, 0, 0))
            left = max(0, x - 40)
            self.picture(desktop, "gnome-topbar-zoom.png", "the icon and what stands beside it, three times "
                         "enlarged pixel for pixel", crop=(SCREEN[0] - left, 32, left, 0), scale=3)
            desktop.eval("click(%d, %d)" % (x + w // 2, y + h // 2))
            menu = wait_for(lambda: desktop.eval(
                "indicators().map(([, i]) => i.menu).filter(m => m.isOpen && texts(m.actor).length)"
                ".map(m => ({box: box(m.actor), items: texts(m.actor)}))"))
            if not menu:
                say("  the icon's menu did not open on a click")
                return
            mx, my, mw, mh = menu[0]["box"]
            left = max(0, min(mx, x) - 200)
            self.picture(desktop, "gnome-topbar-menu.png",
                         f"kyd32's menu opened by a click on its icon: {', '.join(menu[0]['items'])}",
                         crop=(SCREEN[0] - left, min(SCREEN[1], my + mh + 12), left, 0))
            desktop.eval("key(Clutter.KEY_Escape)")
            say("  logind's mock received: " + describe_logind(desktop.logind_calls()))

    def visible_icons(self, desktop):
        return desktop.eval("indicators().filter(([, i]) => i.visible && i._icon?.gicon)"
                            ".map(([id, i]) => ({id, label: i._label?.text ?? null}))")

    def again(self):
        """The icon through what the extension does to it: the item dropped while kyd32 still owns its
        name (as the extension does after a failed read of a new item), the extension turned off and
        on again (as around a locked screen) with the job armed, and Стоп."""
        extension = "'ubuntu-appindicators@ubuntu.com'"
        with Desktop(self.build, self.lang, self.keep) as desktop:
            proc = desktop.kyd32("job=exit", "typedt=1", "dt=25", "q=false")
            icon = self.indicator(desktop, proc)
            say(f"  shown: {json.dumps(self.visible_icons(desktop), ensure_ascii=False)}")
            dropped = time.monotonic()
            desktop.eval("indicators().forEach(([, i]) => i._indicator.destroy())")
            wait_for(lambda: not self.visible_icons(desktop), timeout=10, step=0.05)
            icon = self.indicator(desktop, proc)
            say(f"  dropped by the extension, shown again {time.monotonic() - dropped:.1f} s later: "
                f"{json.dumps(self.visible_icons(desktop), ensure_ascii=False)}")
            desktop.eval(f"Main.extensionManager.disableExtension({extension})")
            wait_for(lambda: not self.visible_icons(desktop), timeout=10, step=0.05)
            desktop.eval(f"Main.extensionManager.enableExtension({extension})")
            icon = self.indicator(desktop, proc)
            time.sleep(3)  # the extension's look round the bus, after its start
            say(f"  the extension off and on: {json.dumps(self.visible_icons(desktop), ensure_ascii=False)}")
            x, y, w, h = icon["box"]
            desktop.eval("click(%d, %d)" % (x + w // 2, y + h // 2))
            stop = wait_for(lambda: desktop.eval(
                "indicators().map(([, i]) => i.menu).filter(m => m.isOpen).flatMap(m => m._getMenuItems())"
                ".filter(m => m.actor.visible && texts(m.actor).includes('Стоп')).map(m => box(m.actor))"))
            if not stop:
                say("  no Стоп in the icon's menu")
                return
            sx, sy, sw, sh = stop[0]
            desktop.eval("click(%d, %d)" % (sx + sw // 2, sy + sh // 2))
            gone = wait_for(lambda: not self.visible_icons(desktop), timeout=10, step=0.05)
            say(f"  after Стоп: {'no icon' if gone else json.dumps(self.visible_icons(desktop))}")
            desktop.eval(f"Main.extensionManager.disableExtension({extension})")
            desktop.eval(f"Main.extensionManager.enableExtension({extension})")
            time.sleep(5)  # the extension's look round the bus, after its start
            say(f"  the extension off and on after Стоп: "
                f"{json.dumps(self.visible_icons(desktop), ensure_ascii=False) or 'no icon'}")
            self.picture(desktop, "gnome-topbar-after-stop.png", "the top bar after Стоп and the extension "
                         "turned off and on", crop=(SCREEN[0], 32, 0, 0))
            say("  logind's mock received: " + describe_logind(desktop.logind_calls()))

    def logout(self):
        with Desktop(self.build, self.lang, self.keep) as desktop:
            monitor = Monitor(desktop)
            try:
                proc = desktop.kyd32("job=exit", "typedt=1", "dt=25", "q=false")
                self.indicator(desktop, proc)  # armed: its icon is up
                desktop.call_session_later("Logout", "(u)", [0])  # as the shell's own Log Out menu entry
                state = wait_for(lambda: (lambda s: s if s and s["state"] == "OPENED" and not s["pending"] else None)(
                    desktop.eval("dialogState()")))
                if not state:
                    say("  the shell showed no end-session dialog: " + desktop.log_text("gnome-session"))
                    return
                time.sleep(1)  # kyd32's own question, if it asks one, comes with the dialog
                say(f"  gnome-session's inhibitors: {json.dumps(desktop.inhibitors(), ensure_ascii=False)}")
                self.picture(desktop, "gnome-logout-dialog.png",
                             describe_dialog(desktop.eval("dialogState()")) + "; " +
                             describe_windows(desktop.windows()))
                cancel = state["buttons"][0][1]  # the dialog's first button is always Cancel
                desktop.eval("click(%d, %d)" % (cancel[0] + cancel[2] // 2, cancel[1] + cancel[3] // 2))
                wait_for(lambda: describe_dialog(desktop.eval("dialogState()")).startswith("no "))
                time.sleep(1)  # kyd32's question goes with the end it asked about
                self.picture(desktop, "gnome-logout-cancelled.png",
                             "after Cancel in the shell's dialog: " + describe_dialog(desktop.eval("dialogState()"))
                             + "; " + describe_windows(desktop.windows()) +
                             f"; kyd32 {'runs' if proc.poll() is None else 'ended'}")
                say("  the session bus:\n" + monitor.text())
                say("  logind's mock received: " + describe_logind(desktop.logind_calls()))
            finally:
                monitor.close()

    def attention(self):
        """What the shell says of kyd32's window when it starts minimised with a job armed, on
        Xwayland and as a native Wayland client, and at the firing of a job that asks first (the window
        comes up by itself): a notice "... is ready" at the start would be a fault; at the firing the
        window asks for the user, with the token it was given or asked for."""
        for platform in ("xcb", "wayland"):
            with Desktop(self.build, self.lang, self.keep) as desktop:
                env = dict(desktop.app_env(), QT_QPA_PLATFORM=platform)
                proc = desktop._spawn("kyd32", [os.path.join(self.build, "kyd32"), "job=exit", "typedt=1", "dt=1",
                                                "q=true"], env=env)
                # Up and minimised, with the job armed.
                if not wait_for(lambda: any(w["pid"] == proc.pid or w["title"].startswith("Выход")
                                            for w in desktop.windows())):
                    say(f"  {platform}: no window of kyd32: " + desktop.log_text("kyd32"))
                    continue
                shown = wait_for(lambda: desktop.windows())
                say(f"  {platform}, at the start: windows {describe_windows(shown)}; focus {desktop.eval('focused()')!r}; "
                    f"notices {json.dumps(desktop.eval('notices()'), ensure_ascii=False)}")
                # The firing, a minute on: the confirmation box comes.
                boxed = wait_for(lambda: len(desktop.windows()) > len(shown), timeout=120)
                # Given its time to come up and be drawn (it may also stay where it is: say so).
                wait_for(lambda: desktop.eval("focused()"), timeout=10)
                time.sleep(2)
                self.picture(desktop, f"gnome-attention-{platform}.png",
                             f"{platform}, at the firing: " + describe_windows(desktop.windows()))
                say(f"  {platform}, at the firing ({'box up' if boxed else 'no box'}): focus "
                    f"{desktop.eval('focused()')!r}; notices {json.dumps(desktop.eval('notices()'), ensure_ascii=False)}")
                proc.terminate()
                proc.wait(timeout=PATIENCE)

    def refusal(self):
        with Desktop(self.build, self.lang, self.keep) as desktop:
            monitor = Monitor(desktop)
            try:
                client = desktop.xsmp_client("refuse")
                # Held until the shell's dialog is up, as an application that asks its user first ("save
                # your work?") answers only later; gnome-session lists it as not responding meanwhile.
                os.kill(client.pid, signal.SIGSTOP)
                proc = desktop.kyd32("job=reboot", "typedt=2", "q=false")
                state = wait_for(lambda: (lambda s: s if s and s["state"] == "OPENED" and not s["pending"] else None)(
                    desktop.eval("dialogState()")) or proc.poll() is not None)
                if state is True or not state:
                    os.kill(client.pid, signal.SIGCONT)
                    say(f"  the shell showed no end-session dialog; kyd32 "
                        f"{'ended with %s' % proc.returncode if proc.poll() is not None else 'runs'}: "
                        + desktop.log_text("gnome-session"))
                    return
                opened = time.monotonic()
                say(f"  gnome-session's inhibitors: {json.dumps(desktop.inhibitors(), ensure_ascii=False)}")
                self.picture(desktop, "gnome-refusal-1-dialog.png",
                             "kyd32's reboot fired, the other application not yet answering: "
                             + describe_dialog(state) + "; " + describe_windows(desktop.windows()))
                os.kill(client.pid, signal.SIGCONT)
                asked = wait_for(lambda: "asked\n" in client.lines)
                # kyd32 has the cancel; its box waits while the shell's dialog is up, counting.
                refused = wait_for(lambda: "failed" in desktop.log_text("kyd32"), timeout=30)
                # A box that came now would be caught in the picture.
                wait_for(lambda: [w for w in desktop.windows() if w["pid"] == proc.pid], timeout=5)
                state = desktop.eval("dialogState()")
                self.picture(desktop, "gnome-refusal-2-refused.png",
                             f"the other application {'refused' if asked else 'was never asked'}"
                             f"{'' if refused else ' (kyd32 heard nothing)'}; " + describe_dialog(state) + "; " +
                             describe_windows(desktop.windows()))
                if state and state.get("buttons"):
                    cancel = state["buttons"][0][1]  # the dialog's first button is always Cancel
                    desktop.eval("click(%d, %d)" % (cancel[0] + cancel[2] // 2, cancel[1] + cancel[3] // 2))
                    wait_for(lambda: describe_dialog(desktop.eval("dialogState()")).startswith("no "))
                back = wait_for(lambda: [w for w in desktop.windows() if w["pid"] == proc.pid] or
                                proc.poll() is not None, timeout=30)
                # The shell lists a window before its first frame: the picture waits for the box's.
                box = next((w["box"] for w in desktop.windows() if w["title"] == "Warning"), None)
                if box:
                    wait_for(lambda: drawn(desktop.screenshot(os.path.join(self.out, "gnome-refusal-3-cancelled.png")),
                                           box), timeout=30)
                self.picture(desktop, "gnome-refusal-3-cancelled.png",
                             f"{time.monotonic() - opened:.0f} s after the dialog opened, its Cancel pressed: "
                             + describe_dialog(desktop.eval("dialogState()")) + "; "
                             + describe_windows(desktop.windows()) + ("" if back else "; kyd32 shows nothing"))
                wait_for(lambda: time.monotonic() - opened > 65, timeout=70, step=1)
                ends = desktop.logind_ends()
                say("  65 s after the dialog opened, logind was " + ("asked: " + describe_logind(ends) if ends else
                                                                    "not asked to end anything"))
                say("  the session bus:\n" + monitor.text())
                say("  logind's mock received: " + describe_logind(desktop.logind_calls()))
                say("  kyd32 said: " + (desktop.log_text("kyd32").strip() or "nothing"))
            finally:
                monitor.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="the build folder (kyd32, tests/xsmp_client, packaging/icons)")
    parser.add_argument("out", help="where the pictures go")
    parser.add_argument("--case", choices=("topbar", "again", "logout", "refusal", "attention"), action="append",
                        help="one case (again for more); all three by default")
    parser.add_argument("--lang", default="C.UTF-8", help="the desktop's language (ru_RU.UTF-8: the shell in Russian)")
    parser.add_argument("--keep", action="store_true", help="keep each desktop's folder with its logs")
    args = parser.parse_args()
    if not os.access(os.path.join(args.build, "kyd32"), os.X_OK):
        sys.exit(f"no {args.build}/kyd32: build it first (cmake --build {args.build} --target kyd32 xsmp_client icons)")
    os.makedirs(args.out, exist_ok=True)
    # Nothing of the caller's desktop reaches this one.
    for key in ("DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"):
        os.environ.pop(key, None)
    look = Look(args.build, args.out, args.lang, args.keep)
    failed = []
    for case in args.case or ["topbar", "logout", "refusal"]:
        say(f"{case}:")
        try:
            getattr(look, case)()
        except Exception as error:  # the other cases may still show something
            say(f"  {case} failed: {error}")
            failed.append(case)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
