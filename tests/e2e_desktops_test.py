"""kyd32 on real desktops: the session managers of Xfce, MATE, KDE Plasma (ksmserver with kwin_x11),
GNOME (gnome-session) and Cinnamon, each nested on an X server of its own with a session bus of its
own, and a Wayland compositor (weston, headless). Every process here
has logind mocked on the private system bus as its system bus, so that nothing can end a real
session; the desktops keep their settings in a folder of the test's."""
import glob
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import unittest

from harness import BIN_DIR, FAKETIME_LIB, MORNING, PATIENCE, DesktopTestCase, main, version_of, wait_for, x_server

XSMP_CLIENT = os.path.join(BIN_DIR, "tests", "xsmp_client")
DBUS_CLIENT = os.path.join(BIN_DIR, "tests", "dbus_client")
XFCE = ("org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager")
MATE = ("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager")
GNOME = CINNAMON = MATE
PLASMA = ("org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface")
# Each desktop's session manager, as a user's session starts it.
SESSION_MANAGERS = {"xfce": "xfce4-session", "mate": "mate-session", "plasma": "ksmserver", "gnome": "gnome-session",
                    "cinnamon": "cinnamon-session"}

XFCE_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-session" version="1.0">
  <property name="general" type="empty">
    <property name="FailsafeSessionName" type="string" value="Failsafe"/>
    <property name="SaveOnExit" type="bool" value="false"/>
    <property name="LockCommand" type="string" value=""/>
  </property>
  <property name="compat" type="empty">
    <property name="LaunchGNOME" type="bool" value="false"/>
    <property name="LaunchKDE" type="bool" value="false"/>
  </property>
  <property name="startup" type="empty">
    <property name="ssh-agent" type="empty"><property name="enabled" type="bool" value="false"/></property>
    <property name="gpg-agent" type="empty"><property name="enabled" type="bool" value="false"/></property>
  </property>
  <property name="sessions" type="empty">
    <property name="Failsafe" type="empty">
      <property name="IsFailsafe" type="bool" value="true"/>
      <property name="Count" type="int" value="1"/>
      <property name="Client0_Command" type="array">
        <value type="string" value="sh"/>
        <value type="string" value="-c"/>
        <value type="string" value="echo &quot;$SESSION_MANAGER&quot; &gt; &quot;$HOME/session-manager&quot;"/>
      </property>
      <property name="Client0_Priority" type="int" value="15"/>
      <property name="Client0_PerScreen" type="bool" value="false"/>
    </property>
  </property>
</channel>
"""

# GSettings in a key file of the test's: no required components (window manager, panel...), and no
# dialog of MATE's own at log-out.
MATE_SETTINGS = """[org/mate/desktop/session]
required-components-list=@as []
logout-prompt=false
auto-save-session=false
"""

MATE_AUTOSTART = """[Desktop Entry]
Type=Application
Name=session manager address
Exec=sh -c 'echo "$SESSION_MANAGER" > "$HOME/session-manager"'
X-MATE-Autostart-Phase=Application
"""

# A GNOME or Cinnamon session of the test's own: no shell, panel or settings daemon, so that the session
# manager runs alone. Cinnamon wants one component: it notes the session manager's address and then
# waits on the X server, with which it ends.
GNOME_SESSION = """[GNOME Session]
Name=kyd32 test
RequiredComponents=
"""
CINNAMON_SESSION = """[Cinnamon Session]
Name=kyd32 test
RequiredComponents=kyd32-test-address;
"""
CINNAMON_COMPONENT = """[Desktop Entry]
Type=Application
Name=session manager address
Exec=sh -c 'echo "$SESSION_MANAGER" > "$HOME/session-manager"; exec xprop -root -spy _NET_ACTIVE_WINDOW >/dev/null'
"""

# Plasma's session bus knows one service that it may start, as a Plasma session's does:
# org.kde.Shutdown, Plasma's own service file, which starts plasma-shutdown on the first call.
PLASMA_BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir={tmp}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
# How long kyd32 holds its box after an application refused on GNOME, when GNOME Shell's dialog says
# nothing: the dialog's own count and a margin (platform/end/dialogwait.h).
DIALOG_BOUND = 60 + 15
# kyd32's main window, shown, and the middle of its Stop button there (window coordinates).
MAIN_WINDOW = "Выход из Win-95"
STOP_BUTTON = ("105", "218")
KDE_SHUTDOWN_SERVICE = "/usr/share/dbus-1/services/org.kde.Shutdown.service"
GNOME_SESSION_SERVICE = "/usr/libexec/gnome-session-service"
GNOME_SESSION_CTL = "/usr/libexec/gnome-session-ctl"
LOGIND_MANAGER = "org.freedesktop.login1.Manager"
# A request in a WAYLAND_DEBUG=client log: "[  123.456]  -> xdg_toplevel@21.set_title("Error")"
# (libwayland 1.23 writes "xdg_toplevel#21").
WAYLAND_REQUEST = re.compile(r"-> (\w+)[@#](\d+)\.(\w+)\((.*)\)\s*$")


def ended(pid):
    """Whether a process that is not our child has ended (gone, or a zombie its parent has not reaped)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


class NestedDesktop:
    """A session manager on an X server of its own (Xvfb), with its own session bus, home and
    settings; logind mocked on the test's private system bus. Ended by PID. env adds to the session's
    environment; setup(desktop) runs just before the session manager starts, its folders made (a test's
    autostart entries; its own Xfce session, which then stands in place of the one here)."""

    def __init__(self, kind, env=None, setup=None):
        self.kind = kind
        self.extra_env = env or {}
        self.setup = setup
        self.hold_start = False  # set by setup: gnome-session 49+ waits in its start until go_on()
        self.dir = tempfile.mkdtemp(prefix=f"kyd32-{kind}-")
        self.procs = []
        self.cleanups = []
        self.log = open(os.path.join(self.dir, "session.log"), "w")
        try:
            self._start(kind)
        except BaseException:
            self.close()
            raise

    def _start(self, kind):
        home = self.dir
        self.env = {
            "PATH": os.environ["PATH"],
            "LANG": "C.UTF-8",
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_RUNTIME_DIR": os.path.join(home, "run"),
            # No autostart entries and no settings of the machine's own.
            "XDG_CONFIG_DIRS": os.path.join(home, "etc"),
            "DBUS_SYSTEM_BUS_ADDRESS": os.environ["DBUS_SYSTEM_BUS_ADDRESS"],
            "GSETTINGS_BACKEND": "keyfile",
            "NO_AT_BRIDGE": "1",
        }
        for key in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_DIRS"):
            os.makedirs(self.env[key], mode=0o700, exist_ok=True)
        self.env.update(self.extra_env)
        self.env["DISPLAY"] = self._start_x()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus(self._plasma_bus() if kind == "plasma" else None)
        if self.setup:
            self.setup(self)
        self.xsmp = True  # whether the session manager speaks XSMP (gnome-session 49 does not)
        self.held = False  # in its start until go_on() (gnome-session 49+ with hold_start)
        self.session, self.name = getattr(self, "_start_" + kind)()
        if not self.xsmp:
            return
        found = wait_for(lambda: self.session_manager_address(), PATIENCE)
        if not found:
            raise RuntimeError(f"{kind} session did not start: {self.session_log()}")
        self.env["SESSION_MANAGER"] = found
        # Where the session manager keeps the key that its clients need: libICE's own place, or
        # (ksmserver 6.7) a file of its own beside it, iceauth_XXXXXX.
        run = self.env["XDG_RUNTIME_DIR"]
        own = sorted(glob.glob(os.path.join(run, "iceauth_*")))
        self.env["ICEAUTHORITY"] = (own[0] if own and not os.path.exists(os.path.join(run, "ICEauthority"))
                                    else os.path.join(run, "ICEauthority"))

    def _write(self, text, *path):
        name = os.path.join(*path)
        os.makedirs(os.path.dirname(name), exist_ok=True)
        with open(name, "w") as f:
            f.write(text)

    def _start_xfce(self):
        channel = os.path.join(self.env["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
        if not os.path.exists(os.path.join(channel, "xfce4-session.xml")):
            self._write(XFCE_SETTINGS, channel, "xfce4-session.xml")
        return self._spawn(["xfce4-session"], stdout=self.log, stderr=subprocess.STDOUT), XFCE

    def _start_mate(self):
        self._write(MATE_SETTINGS, self.env["XDG_CONFIG_HOME"], "glib-2.0", "settings", "keyfile")
        self._write(MATE_AUTOSTART, self.env["XDG_CONFIG_HOME"], "autostart", "session-manager.desktop")
        return self._spawn(["mate-session"], stdout=self.log, stderr=subprocess.STDOUT), MATE

    def _start_gnome(self):
        # gnome-session 43 on its own, as a GNOME session starts it outside systemd.
        self.env["XDG_DATA_DIRS"] = self.env["XDG_DATA_HOME"] + ":/usr/share"
        self._write(GNOME_SESSION, self.env["XDG_DATA_HOME"], "gnome-session", "sessions", "kyd32-test.session")
        self._write(MATE_AUTOSTART, self.env["XDG_CONFIG_HOME"], "autostart", "session-manager.desktop")
        version = version_of("gnome-session", self.env)
        if version >= (49,):
            # No leader without a systemd user manager: its manager half alone, which goes on to the
            # applications once told that the session's services are up, as gnome-session-signal-init
            # tells it.
            session = self._spawn([GNOME_SESSION_SERVICE, "--session=kyd32-test"], stdout=self.log,
                                  stderr=subprocess.STDOUT)
            if not wait_for(lambda: self.owned(GNOME[0]), PATIENCE):
                raise RuntimeError("gnome-session-service did not start: " + self.session_log())
            # Nor does it speak XSMP: no address to wait for. It starts the autostart entries of the
            # applications' phase once running, and refuses those of an earlier one (systemd's units).
            self.xsmp = False
            self.name = GNOME
            self.held = self.hold_start
            if not self.held:
                self.go_on()
            return session, GNOME
        # Outside systemd, gnome-session 48 runs its own service manager by itself ("Not systemd
        # managed"); before 48 it is asked to (--builtin), which 48 no longer knows.
        builtin = ["--builtin"] if version < (48,) else []
        command = ["gnome-session", *builtin, "--session=kyd32-test", "--disable-acceleration-check"]
        return self._spawn(command, stdout=self.log, stderr=subprocess.STDOUT), GNOME

    def go_on(self, wait=True):
        """Tells gnome-session 49+ that the session's services are up (held there when setup set
        hold_start): it goes on to its running phase, waited for unless wait is false."""
        self.held = False
        subprocess.run([GNOME_SESSION_CTL, "--signal-init"], env=self.env, stdout=self.log,
                       stderr=subprocess.STDOUT, timeout=PATIENCE, check=True)
        if wait and not wait_for(lambda: self.call("IsSessionRunning", reply="(b)") == (True,), PATIENCE):
            raise RuntimeError("gnome-session-service did not reach its running phase: " + self.session_log())

    def _start_cinnamon(self):
        self.env["XDG_DATA_DIRS"] = self.env["XDG_DATA_HOME"] + ":/usr/share"
        self._write(CINNAMON_SESSION, self.env["XDG_DATA_HOME"], "cinnamon-session", "sessions", "kyd32-test.session")
        self._write(CINNAMON_COMPONENT, self.env["XDG_DATA_HOME"], "applications", "kyd32-test-address.desktop")
        command = ["cinnamon-session", "--session=kyd32-test"]
        return self._spawn(command, stdout=self.log, stderr=subprocess.STDOUT), CINNAMON

    def _plasma_bus(self):
        services = os.path.join(self.dir, "services")
        os.makedirs(services)
        shutil.copy(KDE_SHUTDOWN_SERVICE, services)
        config = os.path.join(self.dir, "session-bus.conf")
        with open(config, "w") as f:
            f.write(PLASMA_BUS.format(tmp=self.dir, services=services))
        return config

    def _start_plasma(self):
        # kwin_x11 first, then ksmserver, as startplasma-x11 has them; no screen locker.
        self._spawn(["kwin_x11"], stdout=self.log, stderr=subprocess.STDOUT)
        return self._spawn(["ksmserver", "--no-lockscreen"], stdout=self.log, stderr=subprocess.STDOUT), PLASMA

    def _spawn(self, args, **kwargs):
        proc = subprocess.Popen(args, env=self.env, **kwargs)
        self.procs.append(proc)
        return proc

    def _start_x(self):
        proc, display = x_server(self.env)
        self.procs.append(proc)
        return display

    def _start_bus(self, config=None):
        read_fd, write_fd = os.pipe()
        kind = [f"--config-file={config}"] if config else ["--session"]
        self.bus_proc = self._spawn(["dbus-daemon", *kind, "--nofork", "--nopidfile", f"--print-address={write_fd}"],
                    pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            return f.readline().strip()

    def session_manager_address(self):
        # ksmserver writes its address, then its pid, to a file named for the display.
        name = ("KSMserver_" + self.env["DISPLAY"].replace(":", "_") if self.kind == "plasma" else "session-manager")
        folder = self.env["XDG_RUNTIME_DIR"] if self.kind == "plasma" else self.dir
        try:
            with open(os.path.join(folder, name)) as f:
                return f.readline().strip()
        except OSError:
            return None

    def owned(self, name):
        """Whether name has an owner on the nested session bus."""
        from gi.repository import GLib
        bus = self.bus()
        try:
            return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"), 0,
                                 PATIENCE * 1000, None).unpack()[0]
        finally:
            bus.close_sync(None)

    def session_log(self):
        self.log.flush()
        with open(os.path.join(self.dir, "session.log")) as f:
            return f.read()[-3000:]

    def bus(self):
        from gi.repository import Gio
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        return Gio.DBusConnection.new_for_address_sync(self.env["DBUS_SESSION_BUS_ADDRESS"], flags, None, None)

    def call(self, method, signature=None, args=(), reply="()"):
        """A call to the session manager on the nested bus; its reply unpacked."""
        from gi.repository import Gio, GLib
        bus = self.bus()
        try:
            result = bus.call_sync(self.name[0], self.name[1], self.name[2], method,
                                   GLib.Variant(signature, tuple(args)) if signature else None,
                                   GLib.VariantType(reply), Gio.DBusCallFlags.NONE, PATIENCE * 1000, None)
            return result.unpack()
        finally:
            bus.close_sync(None)

    def client(self, answer):
        """A stand-in for another application, registered with the session manager: over XSMP, or
        over D-Bus where the session manager speaks no XSMP."""
        if not self.xsmp and answer == "refuse-on-cue":
            raise unittest.SkipTest(f"{self.kind}'s session manager speaks no XSMP (gnome-session 49 and later): an "
                                    "application there answers over D-Bus only, and cannot call the end off itself "
                                    "as this row's does (its no only lists it in the shell's dialog)")
        proc = self._spawn([XSMP_CLIENT if self.xsmp else DBUS_CLIENT, answer], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(iter(proc.stdout.readline, "")), daemon=True)
        reader.start()
        proc.lines = lines
        if not wait_for(lambda: any(line.startswith("registered") for line in lines), PATIENCE):
            raise RuntimeError("the test client did not start")
        return proc

    def session_files(self):
        folder = os.path.join(self.env["XDG_CACHE_HOME"], "sessions")
        return [os.path.join(folder, name) for name in os.listdir(folder)] if os.path.isdir(folder) else []

    def close(self):
        for cleanup in self.cleanups:
            cleanup()
        self._end_started_by_the_bus()
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=PATIENCE)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


    def _end_started_by_the_bus(self):
        """Plasma's bus starts plasma-shutdown, which outlives a session that ended (the machine would
        go down then): ended by its PID, which the bus tells."""
        if self.kind != "plasma" or self.bus_proc.poll() is not None:
            return
        from gi.repository import GLib
        bus = self.bus()
        try:
            pid = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "GetConnectionUnixProcessID", GLib.Variant("(s)", ("org.kde.Shutdown",)),
                                GLib.VariantType("(u)"), 0, PATIENCE * 1000, None).unpack()[0]
        except GLib.Error:
            return  # not started, or gone already
        finally:
            bus.close_sync(None)
        os.kill(pid, signal.SIGTERM)
        wait_for(lambda: ended(pid), PATIENCE)


class BusPeer:
    """A peer of the nested desktop on its session bus, served by a GLib loop on a thread of its own
    that ends with the desktop. serve(bus) sets it up on that thread; true once it can be used."""

    def __init__(self, desktop):
        from gi.repository import GLib
        self.context = GLib.MainContext()
        self.loop = GLib.MainLoop(self.context)
        ready = threading.Event()
        threading.Thread(target=self._run, args=(desktop, ready), daemon=True).start()
        if not ready.wait(PATIENCE):
            raise RuntimeError(f"{type(self).__name__} did not start")
        desktop.cleanups.append(self.loop.quit)

    def _run(self, desktop, ready):
        self.context.push_thread_default()
        bus = desktop.bus()
        if self.serve(bus):
            ready.set()
        self.loop.run()
        if not bus.is_closed():  # the bus may have gone with the session
            bus.close_sync(None)


class MateClient(BusPeer):
    """An application registered with MATE's (GNOME's, Cinnamon's) session manager over D-Bus: it
    agrees to every end of the session and notes what it was sent, and every inhibitor that the
    session manager announces (an application that blocks the end)."""

    def __init__(self, desktop):
        self.seen = []
        self.inhibitors = []
        super().__init__(desktop)

    def serve(self, bus):
        from gi.repository import Gio, GLib
        path = bus.call_sync(MATE[0], MATE[1], MATE[2], "RegisterClient", GLib.Variant("(ss)", ("kyd32-test", "")),
                             GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, PATIENCE * 1000, None).unpack()[0]

        def on_signal(connection, _sender, _path, _interface, member, _parameters):
            self.seen.append(member)
            if member in ("QueryEndSession", "EndSession"):
                connection.call(MATE[0], path, "org.gnome.SessionManager.ClientPrivate", "EndSessionResponse",
                                GLib.Variant("(bs)", (True, "")), None, Gio.DBusCallFlags.NONE, -1, None, None, None)
        bus.signal_subscribe(None, "org.gnome.SessionManager.ClientPrivate", None, path, None,
                             Gio.DBusSignalFlags.NONE, on_signal)
        bus.signal_subscribe(MATE[0], MATE[2], "InhibitorAdded", MATE[1], None, Gio.DBusSignalFlags.NONE,
                             lambda *args: self.inhibitors.append(args[5].unpack()[0]))
        return True


class ShellDialog(BusPeer):
    """GNOME Shell's end-session dialog, as the shell offers it to gnome-session (org.gnome.Shell,
    /org/gnome/SessionManager/EndSessionDialog, its interface as gnome-shell 43 declares it), and as
    its endSessionDialog.js behaves: Open shows it with the applications that block the end listed,
    and starts a count of the seconds asked (count, when given, in their place); Open while it is
    shown lists anew and starts another count, the one before running on. When a count runs out the
    dialog confirms (ConfirmedLogout, ConfirmedShutdown or ConfirmedReboot) and stops the latest
    count. Close takes it off the screen (Closed) and stops no count. The user's Cancel (cancel())
    stops the latest count, says Canceled and closes it. With manual, the counts run out only when
    the test says (run_out()), as if their seconds had passed. Notes each Open."""

    PATH = "/org/gnome/SessionManager/EndSessionDialog"
    INTERFACE = "org.gnome.SessionManager.EndSessionDialog"
    XML = ('<node><interface name="org.gnome.SessionManager.EndSessionDialog">'
           '<method name="Open"><arg type="u" direction="in"/><arg type="u" direction="in"/>'
           '<arg type="u" direction="in"/><arg type="ao" direction="in"/></method><method name="Close"/>'
           '<signal name="ConfirmedLogout"/><signal name="ConfirmedReboot"/><signal name="ConfirmedShutdown"/>'
           '<signal name="Canceled"/><signal name="Closed"/></interface></node>')
    CONFIRMED = {0: "ConfirmedLogout", 1: "ConfirmedShutdown", 2: "ConfirmedReboot"}

    def __init__(self, desktop, count=None, manual=False):
        self.count = count
        self.manual = manual
        self.connection = None
        self.opened = []  # [(dialog type, inhibitors listed)]
        self.shown = False
        self.type = None
        self.counts = []  # running counts: their GLib sources, or None when manual; the latest last
        self.confirmed = []  # the signals sent when a count ran out
        self.unanswered = []
        super().__init__(desktop)

    def serve(self, bus):
        from gi.repository import Gio, GLib

        def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
            if method == "Close":
                invocation.return_value(None)
                self._close()
                return
            kind, _, seconds, inhibitors = parameters.unpack()
            self.opened.append((kind, list(inhibitors)))
            self.type = kind
            self._start_count(self.count if self.count is not None else seconds)
            if self.shown:
                self.unanswered.append(invocation)  # the shell answers Open when its dialog opens: not again
                return
            self.shown = True
            invocation.return_value(None)
        self.connection = bus
        node = Gio.DBusNodeInfo.new_for_xml(self.XML)
        bus.register_object(self.PATH, node.interfaces[0], on_call, None, None)
        owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "RequestName", GLib.Variant("(su)", ("org.gnome.Shell", 0)),
                              GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, PATIENCE * 1000, None)
        return owned.unpack() == (1,)  # the primary owner

    def _start_count(self, seconds):
        from gi.repository import GLib
        if self.manual:
            self.counts.append(None)
            return
        source = GLib.timeout_source_new_seconds(seconds)
        source.set_callback(lambda *_: self._ran_out(source))
        source.attach(self.context)
        self.counts.append(source)

    def _stop_latest(self):
        if self.counts:
            source = self.counts.pop()
            if source:
                source.destroy()

    def _ran_out(self, source=None):
        if source in self.counts:
            self.counts.remove(source)
        self._stop_latest()
        self.shown = False
        signal = self.CONFIRMED[self.type]
        self.confirmed.append(signal)
        self.emit(signal)
        return False

    def _close(self):
        if self.shown:
            self.shown = False
            self.emit("Closed")

    def emit(self, name):
        self.connection.emit_signal(None, self.PATH, self.INTERFACE, name, None)

    def _in_loop(self, action):
        from gi.repository import GLib
        done = threading.Event()
        source = GLib.idle_source_new()
        source.set_callback(lambda *_: (action(), done.set()) and False)
        source.attach(self.context)
        if not done.wait(PATIENCE):
            raise RuntimeError("the dialog did not act")

    def cancel(self):
        """The user presses Cancel in the dialog, if it is on the screen; true if it was."""
        pressed = []

        def press():
            if self.shown:
                pressed.append(True)
                self._stop_latest()
                self.emit("Canceled")
                self._close()
        self._in_loop(press)
        return bool(pressed)

    def run_out(self):
        """Every count still running runs out, the earliest first."""
        def run_out():
            while self.counts:
                self._ran_out(self.counts[0])
        self._in_loop(run_out)

    def answer(self, button):
        """The dialog sends one of its signals."""
        self._in_loop(lambda: self.emit(button))


class SessionManagerTest(DesktopTestCase):
    """Power-off, reboot and log-out jobs through real session managers."""

    def nested(self, kind):
        if not shutil.which(SESSION_MANAGERS[kind]):
            self.fail(f"the {kind} session manager is not installed (scripts/deps.sh test)")
        desktop = NestedDesktop(kind)
        self.addCleanup(desktop.close)
        return desktop

    def start_in(self, desktop, *keys, **env):
        """kyd32 in the nested session: its session bus and session manager. XSMP does not go through
        the X server, so the window goes to the test's own display, where a window manager runs. env may
        change these too (None unsets)."""
        # No SESSION_MANAGER where the session manager speaks no XSMP (gnome-session 49), as there.
        keep = {key: desktop.env.get(key) for key in ("DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "ICEAUTHORITY")}
        return self.start(*keys, **{**keep, **env})

    def logind_calls(self):
        return [m for _, m, _ in self.calls()]

    def stop_the_job(self, proc, caption):
        """Stop, pressed in kyd32's window brought up from its minimised start (titled with the taskbar
        caption): the window is idle then, but not frozen, so that its close still asks."""
        window = self.window(caption, pid=proc.pid)
        self.x(["xdotool", "windowactivate", "--sync", window])
        self.assertTrue(wait_for(lambda: not self.iconic(window), PATIENCE))
        # Clicked until the clock line is no longer red but grey: the window may still move to the middle
        # of the screen, and a click that comes before is lost. Stop, once pressed, is disabled.
        clock_line = ["import", "-window", window, "-crop", "1x1+147+212", "-depth", "8", "txt:-"]
        stopped = lambda: ("#C0C0C0" in self.x(clock_line) or
                           self.x(["xdotool", "mousemove", "--window", window, *STOP_BUTTON, "click", "1"]) and False)
        self.assertTrue(wait_for(stopped, PATIENCE, step=0.2), self.x(clock_line).splitlines()[-1:])

    def test_power_off_and_reboot_ask_every_application_first(self):
        # desktop, job, what the other application answers, what logind answers to CanPowerOff/CanReboot
        rows = [(kind, job, client, "yes") for kind in SESSION_MANAGERS for job in ("exit", "reboot")
                for client in ("refuse", "agree")]
        # Where logind would ask for a password or refuse, it is asked straight away: a desktop would
        # close the programs first and then log out instead.
        rows += [("xfce", "exit", "agree", "challenge"), ("mate", "reboot", "agree", "no"),
                 ("plasma", "exit", "agree", "challenge"), ("gnome", "reboot", "agree", "no")]
        for kind, job, answer, logind in rows:
            if kind not in os.environ.get("KYD32_DESKTOPS", " ".join(SESSION_MANAGERS)).split():
                continue
            method = "Reboot" if job == "reboot" else "PowerOff"
            self.kill_started()  # a copy left by a failed row would hold the lock
            with self.subTest(kind, job=job, client=answer, logind=logind):
                for can in ("CanPowerOff", "CanReboot"):
                    self.manager_mock.AddMethod(LOGIND_MANAGER, can, "", "s", f'ret = "{logind}"')
                # As logind does, the shutdown is announced at once; gnome-session goes on only then.
                for end in ("PowerOff", "Reboot"):
                    self.manager_mock.AddMethod(LOGIND_MANAGER, end, "b", "",
                                                f"self.EmitSignal('{LOGIND_MANAGER}', 'PrepareForShutdown', 'b', [True])")
                desktop = self.nested(kind)
                client = desktop.client(answer)
                dbus_client = MateClient(desktop) if desktop.name == MATE else None
                # Its count runs out when the test says: nobody presses anything in it.
                shell = ShellDialog(desktop, manual=True) if kind == "gnome" else None
                self.manager_mock.ClearCalls()
                proc = self.start_in(desktop, f"job={job}", "typedt=2", "q=false")
                if logind != "yes":
                    self.assertEqual(self.exits(proc, PATIENCE)[::2], (0, ""))
                    self.assertTrue(wait_for(lambda: self.logind_calls(), PATIENCE))
                    self.assertEqual([(m, a) for _, m, a in self.calls()], [(method, [True])])
                    self.assertNotIn("asked\n", client.lines)
                    self.assertIsNone(desktop.session.poll())
                    desktop.close()
                    continue
                self.assertTrue(wait_for(lambda: "asked\n" in client.lines, PATIENCE),
                                f"the other application was not asked; {desktop.session_log()}")
                if answer == "agree":
                    if kind == "gnome":
                        self.assertTrue(wait_for(lambda: shell.opened, PATIENCE), desktop.session_log())
                        shell.run_out()
                    self.assertTrue(wait_for(lambda: self.logind_calls(), PATIENCE), desktop.session_log())
                    # kyd32 ends with the session (GNOME answers its call only then).
                    self.assertEqual(self.exits(proc, PATIENCE)[::2], (0, ""))
                    if dbus_client:
                        # The applications were asked, over D-Bus too, and none blocks: not kyd32 either,
                        # which answers its own firing's question without asking to interact.
                        self.assertIn("QueryEndSession", dbus_client.seen)
                        self.assertEqual(dbus_client.inhibitors, [])
                    if kind == "gnome":
                        self.assertEqual(shell.opened, [(2 if job == "reboot" else 1, [])])
                    if kind in ("xfce", "mate", "plasma"):
                        # The session manager ends after its request: no second one comes.
                        desktop.session.wait(timeout=PATIENCE)
                    calls = [(m, a) for _, m, a in self.calls()]
                    if kind == "cinnamon":
                        # cinnamon-session itself asks logind more than once; each is the same request.
                        self.assertEqual(set(map(str, calls)), {str((method, [True]))})
                        # It then waits for the machine to go down, deaf to SIGTERM: it goes as it would then.
                        desktop.session.kill()
                    else:
                        self.assertEqual(calls, [(method, [True])])
                elif kind == "gnome":
                    # GNOME answers kyd32's call with the cancel: the window comes back, idle, with its box,
                    # once the shell's dialog has gone (the user cancels it here). A dialog that never
                    # opened, the cancel having come first, holds the box up to kyd32's bound.
                    self.assertTrue(wait_for(lambda: self.windows("Warning", proc.pid) or
                                             (shell.shown and shell.cancel() and False), DIALOG_BOUND + PATIENCE))
                    self.press("Warning", "Return", pid=proc.pid)
                    self.window("Выход из Win-95", pid=proc.pid)
                    # The shell lists the application that refused, and only it, then nothing once it has
                    # called the end off (gnome-session may also take the cancel before it opens the dialog).
                    self.assertIn([len(listed) for _, listed in shell.opened], ([], [1], [1, 0]))
                    self.assertIsNone(proc.poll())
                    self.assertEqual(self.calls(), [])
                else:
                    # The session manager gives up, and the session goes on.
                    self.assertEqual(self.exits(proc, PATIENCE)[::2], (0, ""))
                    self.assertTrue(wait_for(lambda: self.gave_up(desktop, dbus_client), PATIENCE),
                                    desktop.session_log())
                    self.assertIsNone(desktop.session.poll())
                    self.assertEqual(self.calls(), [])
                desktop.close()

    @staticmethod
    def gave_up(desktop, dbus_client):
        """True once the session manager has given up ending the session."""
        if desktop.kind == "xfce":
            return desktop.call("GetState", reply="(u)") == (1,)  # XFSM_MANAGER_IDLE
        if desktop.kind == "plasma":
            return desktop.call("isShuttingDown", reply="(b)") == (False,)
        return "CancelEndSession" in dbus_client.seen

    def test_cancel_in_the_close_question_during_a_mate_log_out_is_one_answer(self):
        desktop = self.nested("mate")
        dbus_client = MateClient(desktop)
        proc = self.start_in(desktop, "job=exit", "typedt=0", "dt=23:59", fake_time="2026-12-14 10:00:00")
        # No job armed (an armed one leaves the question to MATE's dialog), not frozen: the close asks.
        self.stop_the_job(proc, "Exit 23:59")
        self.assertTrue(wait_for(lambda: desktop.call("IsSessionRunning", reply="(b)") == (True,), PATIENCE))
        desktop.call("Logout", "(u)", [1])  # as from the desktop's menu, no dialog of its own
        self.press("Confirm", "Escape", pid=proc.pid)
        # A release before the cancel would be consent: MATE would tell its clients the session ends.
        self.assertTrue(wait_for(lambda: {"CancelEndSession", "EndSession"} & set(dbus_client.seen), PATIENCE),
                        desktop.session_log())
        self.assertNotIn("EndSession", dbus_client.seen)
        self.assertIn("CancelEndSession", dbus_client.seen)
        self.assertIsNone(proc.poll())
        self.assertIsNone(desktop.session.poll())
        self.window(MAIN_WINDOW, pid=proc.pid)  # the program stays
        self.assertEqual(self.calls(), [])

    def test_the_close_question_goes_when_the_user_cancels_in_gnomes_dialog(self):
        desktop = self.nested("gnome")
        shell = ShellDialog(desktop, manual=True)
        proc = self.start_in(desktop, "job=exit", "typedt=0", "dt=23:59", fake_time=MORNING)
        self.stop_the_job(proc, "Exit 23:59")  # as above
        self.assertTrue(wait_for(lambda: desktop.call("IsSessionRunning", reply="(b)") == (True,), PATIENCE))
        desktop.call("Logout", "(u)", [1])  # as from the desktop's menu
        # kyd32 asks its question; GNOME lists it in the shell's dialog, where the user presses Cancel.
        self.window("Confirm", pid=proc.pid)
        self.assertTrue(wait_for(lambda: shell.opened, PATIENCE), desktop.session_log())
        self.assertEqual([len(listed) for _, listed in shell.opened], [1])
        self.assertTrue(shell.cancel())
        # The question goes with the end it asked about; the job stays armed and the session goes on.
        self.assertTrue(wait_for(lambda: not self.windows("Confirm", proc.pid), PATIENCE))
        self.window(MAIN_WINDOW, pid=proc.pid)
        self.assertIsNone(proc.poll())
        self.assertIsNone(desktop.session.poll())
        self.assertEqual(self.calls(), [])

    def test_log_out_ends_the_session_through_the_desktop_alone(self):
        for kind in ("plasma", "gnome", "cinnamon"):
            if kind not in os.environ.get("KYD32_DESKTOPS", " ".join(SESSION_MANAGERS)).split():
                continue
            self.kill_started()
            with self.subTest(kind):
                desktop = self.nested(kind)
                client = desktop.client("agree")
                proc = self.start_in(desktop, "job=logon", "typedt=2", "q=false")
                self.assertEqual(self.exits(proc, PATIENCE)[::2], (0, ""))
                self.assertTrue(wait_for(lambda: "asked\n" in client.lines, PATIENCE), desktop.session_log())
                desktop.session.wait(timeout=PATIENCE)
                self.assertEqual(self.calls(), [])
                desktop.close()

    def test_xfce_never_saves_kyd32_and_log_out_saves_no_session(self):
        desktop = self.nested("xfce")
        desktop.client("agree")  # an ordinary application: it is saved
        before = self.clients(desktop)
        proc = self.start_in(desktop, "job=logon", "typedt=0", "dt=23:59", fake_time="2026-12-14 10:00:00")
        self.assertTrue(wait_for(lambda: self.clients(desktop) > before, PATIENCE), desktop.session_log())
        desktop.call("Checkpoint", "(s)", [""])
        # Read once every client has answered and Xfce is idle again: the file is then whole.
        self.assertTrue(wait_for(lambda: desktop.call("GetState", reply="(u)") == (1,), PATIENCE))
        files = wait_for(desktop.session_files, PATIENCE)
        self.assertTrue(files, desktop.session_log())
        with open(files[0]) as f:
            programs = [os.path.basename(line.split("=", 1)[1].strip()) for line in f if "_Program=" in line]
        self.assertIn("xsmp_client", programs)
        self.assertNotIn("kyd32", programs)
        proc.kill()
        proc.wait()

        # A log-out job with saving off (SaveOnExit false): the session ends and nothing is written.
        os.remove(files[0])
        proc = self.start_in(desktop, "job=logon", "typedt=2", "q=false")
        self.assertEqual(self.exits(proc, PATIENCE)[0], 0)
        desktop.session.wait(timeout=PATIENCE)
        self.assertEqual(desktop.session_files(), [])
        self.assertEqual(self.calls(), [])

    @staticmethod
    def clients(desktop):
        return len(desktop.call("ListClients", reply="(ao)")[0])


class DisplayTest(DesktopTestCase):
    """Native Wayland (weston's headless backend, no X server named), and a display that goes away."""

    def start_weston(self):
        """weston on a socket of its own in a runtime folder of its own; returns its environment."""
        runtime = tempfile.mkdtemp(prefix="kyd32-weston-")
        os.chmod(runtime, 0o700)
        self.addCleanup(shutil.rmtree, runtime, True)
        # The test's private buses, logind mocked on the system one, as for every process here.
        env = {"PATH": os.environ["PATH"], "XDG_RUNTIME_DIR": runtime, "HOME": runtime,
               "DBUS_SYSTEM_BUS_ADDRESS": os.environ["DBUS_SYSTEM_BUS_ADDRESS"],
               "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"]}
        weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=kyd32-test", "--idle-time=0",
                                   "--no-config"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (weston.poll() is None and weston.terminate(), weston.wait()))
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(runtime, "kyd32-test.lock")) and
                                 os.path.exists(os.path.join(runtime, "kyd32-test")), PATIENCE), "no weston")
        wayland = {"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": "kyd32-test", "DISPLAY": None}
        if "ASAN_OPTIONS" in os.environ:
            # Qt's Wayland plugin initialises EGL, and Mesa unloads its driver before the leak check
            # at the end: a one-time allocation of the driver's is then reported with no module to
            # name. The full unwinder reaches Qt's frames below it, which lsan.supp names.
            wayland["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":fast_unwind_on_malloc=0"
        return weston, wayland

    def start_sway(self):
        """sway's headless backend, which offers xdg-activation and a seat (weston's offers
        neither), in a runtime folder of its own; returns its environment. sway refuses to run as
        root: it runs as nobody then."""
        runtime = tempfile.mkdtemp(prefix="kyd32-sway-")
        os.chmod(runtime, 0o700)
        self.addCleanup(shutil.rmtree, runtime, True)
        config = os.path.join(runtime, "config")
        with open(config, "w") as f:
            f.write("xwayland disable\n")
        user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.getuid() == 0 else []
        if user:
            os.chown(runtime, 65534, 65534)
            os.chown(config, 65534, 65534)
        env = {"PATH": os.environ["PATH"], "XDG_RUNTIME_DIR": runtime, "HOME": runtime,
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
               "DBUS_SYSTEM_BUS_ADDRESS": os.environ["DBUS_SYSTEM_BUS_ADDRESS"],
               "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"]}
        sway = subprocess.Popen([*user, "sway", "-c", config], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (sway.poll() is None and sway.terminate(), sway.wait()))
        socket = lambda: [n for n in os.listdir(runtime) if re.fullmatch(r"wayland-\d+", n)]
        self.assertTrue(wait_for(socket, PATIENCE), "no sway")
        return sway, self.wayland_client(runtime, socket()[0])

    @staticmethod
    def wayland_client(runtime, socket):
        """The environment of a native Wayland client of the compositor at runtime/socket."""
        wayland = {"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": socket, "DISPLAY": None}
        if "ASAN_OPTIONS" in os.environ:
            # Qt's Wayland plugin initialises EGL, and Mesa unloads its driver before the leak check
            # at the end: a one-time allocation of the driver's is then reported with no module to
            # name. The full unwinder reaches Qt's frames below it, which lsan.supp names.
            wayland["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":fast_unwind_on_malloc=0"
        return wayland

    @staticmethod
    def activations(err):
        """From the protocol log: how many tokens kyd32 asked the compositor for, the tokens the
        compositor gave, and the tokens that kyd32 activated its windows with, in order."""
        asked, given, used = 0, set(), []
        for line in err.splitlines():
            if ".get_activation_token(" in line and "->" in line:
                asked += 1
            elif "xdg_activation_token_v1" in line and '.done("' in line:
                given.add(line.split('.done("', 1)[1].rsplit('")', 1)[0])
            elif "xdg_activation_v1" in line and '.activate("' in line:
                used.append(line.split('.activate("', 1)[1].split('"', 1)[0])
        return asked, given, used

    def test_native_wayland_asks_for_activation_only_with_a_launchers_token_or_at_the_firing(self):
        # A window that asks to be activated without a valid token is announced by GNOME Shell
        # ("... is ready"): a start asks nothing but with the token of the launcher that started it.
        # At the firing, with the user on another workspace, the window asks for attention with a
        # token from the compositor, where the toolkit can (Qt 6.5+).
        qt = tuple(int(n) for n in subprocess.run(["pkg-config", "--modversion", "Qt6Core"], capture_output=True,
                                                  text=True).stdout.split(".")[:2])
        launcher = "kyd32-test-launcher-token"
        rows = [
            # (what, keys, start's clock, launcher's token, the firing follows)
            ("a start", (), None, None, False),
            ("a start with a job", ("job=exit", "typedt=0", "dt=23:59"), MORNING, None, False),
            ("a start from a launcher", (), None, launcher, False),
            ("the firing", ("job=exit", "typedt=0", "dt=17:00"), "2026-12-14 16:50:00", None, True),
        ]
        for what, keys, moment, token, firing in rows:
            with self.subTest(what):
                sway, env = self.start_sway()
                if token:
                    env["XDG_ACTIVATION_TOKEN"] = token
                if moment:
                    clock = os.path.join(self.tmp, "faketime")
                    self.set_clock(clock, moment)
                    env.update(LD_PRELOAD=FAKETIME_LIB, FAKETIME_TIMESTAMP_FILE=clock, FAKETIME_NO_CACHE="1",
                               FAKETIME_DONT_FAKE_MONOTONIC="1")
                proc = self.start(*keys, KYD32_DRY_RUN="1", WAYLAND_DEBUG="client", **env)
                lines = []
                reader = threading.Thread(target=lambda: lines.extend(iter(proc.stderr.readline, "")), daemon=True)
                reader.start()
                try:
                    self.check_activations(lines, env, token, firing and clock, qt)
                finally:
                    # A failed row leaves no copy behind to hold the next row's instance lock.
                    proc.kill()
                    proc.wait()
                    reader.join(timeout=PATIENCE)
                    sway.terminate()
                    sway.wait()

    def check_activations(self, lines, env, token, firing_clock, qt):
        """Checks the activations that a run of kyd32 asks for, from its protocol log (lines, as
        read); with firing_clock, the clock file that is put just before the job's minute once the
        user has gone to another workspace."""
        configured = lambda: (lambda made: made[0]["configured"] if made else 0)(self.toplevels("".join(lines)))
        self.assertTrue(wait_for(configured, PATIENCE), "".join(lines)[-3000:])
        start = self.activations("".join(lines))
        self.assertEqual(start[::2], (0, [token] if token else []), "".join(lines)[-3000:])
        if firing_clock:
            # The user goes to another workspace: the window no longer has the focus once it has
            # taken the compositor's word for it.
            # First the window has the focus (a configure with a state: activated), which a slow
            # start may bring only after a first configure without one.
            activated = re.compile(r"xdg_toplevel[@#]\d+\.configure\(\d+, \d+, array\[[1-9]")
            self.assertTrue(wait_for(lambda: activated.search("".join(lines)), PATIENCE), "".join(lines)[-3000:])
            mark = len(lines)
            ipc = glob.glob(os.path.join(env["XDG_RUNTIME_DIR"], "sway-ipc.*.sock"))
            subprocess.run(["swaymsg", "-s", ipc[0], "workspace", "2"], capture_output=True, check=True)
            self.assertTrue(wait_for(lambda: self.focus_taken_in("".join(lines[mark:])), PATIENCE),
                            "".join(lines[mark:])[-3000:])
            self.set_clock(firing_clock, "2026-12-14 16:59:58")

            def asked():
                text = "".join(lines)
                boxes = [t for t in self.toplevels(text) if "Confirm" in t["titles"] and t["configured"]]
                return boxes and (qt < (6, 5) or self.activations(text)[2]) and text
            text = wait_for(asked, PATIENCE)
            self.assertTrue(text, "".join(lines)[-3000:])
            _, given, used = self.activations(text)
            self.assertTrue(set(used) <= given, (used, given))
            # The box stands on the main window mapped anew, not on the one left behind (which GNOME
            # may have minimised, and no program can restore it there: the box stayed hidden with it).
            made = self.toplevels(text)
            [box] = [t for t in made if "Confirm" in t["titles"]]
            self.assertNotIn(box["parent"], (None, 0), made)

    @staticmethod
    def focus_taken_in(log):
        """Whether the program has taken in, by this part of its protocol log, that its window lost
        the focus: Qt hears wl_keyboard.leave, or where the seat has no keyboard (sway headless) a
        configure without the activated state, acknowledges the configure, and answers any round trip
        it asked for since (Qt 6.4 makes one before it says that no window of its own has the focus);
        a firing before that would still see a focus."""
        lines = log.splitlines()
        leave = next((i for i, line in enumerate(lines) if "->" not in line and (
            ("wl_keyboard" in line and ".leave(" in line) or
            ("xdg_toplevel" in line and ".configure(" in line and "array[0]" in line))), None)
        if leave is None:
            return False
        after = "\n".join(lines[leave:])
        syncs = re.findall(r"\.sync\(new id wl_callback[@#](\d+)\)", after)
        return (".ack_configure(" in after and
                all(re.search(rf"wl_callback[@#]{oid}\.done\(", after) for oid in syncs))

    def titles(self, err):
        """The titles that kyd32 gave its windows, from the protocol log of its Wayland connection."""
        return [line.split('set_title("', 1)[1].rsplit('")', 1)[0] for line in err.splitlines()
                if "xdg_toplevel" in line and ".set_title(" in line]

    @staticmethod
    def toplevels(err):
        """kyd32's xdg_toplevels from the protocol log, in the order made: each with its titles, the
        index of the toplevel it was given as parent (or None), and how many configures it took."""
        made, live, surfaces = [], {}, {}
        for line in err.splitlines():
            found = WAYLAND_REQUEST.search(line)
            if not found:
                continue
            kind, oid, request, args = found.groups()
            if kind == "xdg_surface" and request == "get_toplevel":
                live[re.search(r"xdg_toplevel[@#](\d+)", args).group(1)] = surfaces[oid] = len(made)
                made.append({"titles": [], "parent": None, "configured": 0})
            elif kind == "xdg_surface" and request == "ack_configure" and oid in surfaces:
                made[surfaces[oid]]["configured"] += 1
            elif kind == "xdg_surface" and request == "destroy":
                surfaces.pop(oid, None)
            elif kind == "xdg_toplevel" and oid in live:
                toplevel = made[live[oid]]
                if request == "set_title":
                    toplevel["titles"].append(args[1:-1])
                elif request == "set_parent":
                    parent = re.search(r"xdg_toplevel[@#](\d+)", args)
                    toplevel["parent"] = live.get(parent.group(1)) if parent else None
                elif request == "destroy":
                    del live[oid]
        return made

    def test_native_wayland_boxes_stand_on_the_main_window(self):
        _, env = self.start_weston()
        # The firing's request is refused: the window comes back with its Error box.
        self.manager_mock.AddMethod(LOGIND_MANAGER, "Reboot", "b", "",
                                    "raise dbus.exceptions.DBusException('Access denied', "
                                    "name='org.freedesktop.DBus.Error.AccessDenied')")
        proc = self.start("job=reboot", "typedt=2", "q=false", WAYLAND_DEBUG="client", **env)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(iter(proc.stderr.readline, "")), daemon=True)
        reader.start()

        def box():
            made = self.toplevels("".join(lines))
            boxes = [t for t in made if "Error" in t["titles"] and t["configured"]]
            return boxes and (made, boxes[0])
        found = wait_for(box, PATIENCE)
        self.assertTrue(found, "".join(lines)[-3000:])
        made, error = found
        self.assertIsNotNone(error["parent"], "the box has no parent window")
        self.assertIn("Выход из Win-95", made[error["parent"]]["titles"])
        proc.kill()
        proc.wait()
        reader.join(timeout=PATIENCE)

    def test_native_wayland_title_names_the_armed_job_and_the_job_fires(self):
        _, env = self.start_weston()
        proc = self.start("job=reboot", "typedt=2", "q=false", KYD32_DRY_RUN="1", WAYLAND_DEBUG="client", **env)
        code, out, err = self.exits(proc, PATIENCE)
        self.assertEqual(code, 0, err[-2000:])
        self.assertIn("dry run: would request", out)
        self.assertIn("Reboot(true)", out)
        self.assertTrue([title for title in self.titles(err) if title.startswith("ReBoot ")], err[-2000:])

    def test_native_wayland_title_names_the_job_only_while_it_is_armed(self):
        _, env = self.start_weston()
        # The firing's request is refused: the window comes back, idle, with its box.
        self.manager_mock.AddMethod(LOGIND_MANAGER, "Reboot", "b", "",
                                    "raise dbus.exceptions.DBusException('Access denied', "
                                    "name='org.freedesktop.DBus.Error.AccessDenied')")
        proc = self.start("job=reboot", "typedt=2", "q=false", WAYLAND_DEBUG="client", **env)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(iter(proc.stderr.readline, "")), daemon=True)
        reader.start()

        def after_the_refusal():
            """The titles given after the refusal's line on standard error, once the window has one."""
            text = "".join(lines)
            refused = text.find("AccessDenied")
            titles = self.titles(text[refused:]) if refused >= 0 else []
            return [title for title in titles if title != "Error"] and (text[:refused], titles)
        found = wait_for(after_the_refusal, PATIENCE)
        self.assertTrue(found, "".join(lines)[-2000:])
        before, after = found
        self.assertTrue([title for title in self.titles(before) if title.startswith("ReBoot ")], before[-2000:])
        self.assertEqual([title for title in after if title != "Error"][-1], "Выход из Win-95", after)
        self.assertFalse([title for title in after if title.startswith("ReBoot ")], after)
        proc.kill()
        proc.wait()
        reader.join(timeout=PATIENCE)

    def test_the_display_going_away_ends_with_one_line_and_its_own_code(self):
        for kind in ("x11", "wayland"):
            with self.subTest(kind):
                if kind == "wayland":
                    server, env = self.start_weston()
                else:
                    server, display = x_server()
                    self.addCleanup(lambda s=server: (s.poll() is None and s.kill(), s.wait()))
                    env = {"DISPLAY": display}
                # Armed, so that its window is up once the taskbar caption names the job.
                proc = self.start("job=exit", "typedt=0", "dt=23:59", fake_time="2026-12-14 10:00:00",
                                  WAYLAND_DEBUG="client" if kind == "wayland" else None, **env)
                lines = []
                reader = threading.Thread(target=lambda: lines.extend(iter(proc.stderr.readline, "")), daemon=True)
                reader.start()
                if kind == "wayland":
                    self.assertTrue(wait_for(lambda: any("set_title" in line for line in lines), PATIENCE))
                else:
                    self.assertTrue(wait_for(lambda: subprocess.run(
                        ["xdotool", "search", "--all", "--pid", str(proc.pid), "--name", "Exit 23:59"],
                        env=dict(os.environ, **env), capture_output=True).returncode == 0, PATIENCE),
                        f"no window; kyd32's code {proc.poll()}, its last lines {lines[-5:]}")
                server.kill()
                server.wait()
                self.assertEqual(proc.wait(timeout=PATIENCE), 2)
                reader.join(timeout=PATIENCE)
                ours = [line for line in lines if line.startswith("kyd32:")]
                self.assertEqual(len(ours), 1, lines[-5:])
                self.assertIn("display went away", ours[0])
                self.assertFalse([line for line in lines if "connection broke" in line], lines[-5:])
                self.assertEqual(self.calls(), [])


if __name__ == "__main__":
    main()
