"""What the D-Bus and end-to-end tests run against: private buses with logind mocked, an X server
with a window manager, and helpers to start kyd32 and read its windows.

Nothing here can end a real session: every bus is private and the system bus address points at it.
"""
import glob
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings

import dbus
import dbusmock

MOCK_IFACE = "org.freedesktop.DBus.Mock"
NOTIFY = "org.freedesktop.Notifications"
LOGIND = "org.freedesktop.login1"
FAKETIME_LIB = (glob.glob("/usr/lib/*/faketime/libfaketime.so.1") or ["libfaketime.so.1"])[0]
BIN_DIR = os.environ.get("KYD32_BIN_DIR", os.path.join(os.path.dirname(__file__), "..", "build"))

# The bound of a wait for something that the program does at once: the sanitized build on a machine
# busy with other work starts and answers many times slower than a plain build on an idle one.
PATIENCE = 60
# From the moment a job can fire to the mock's log of its request: one tick period, and as much
# again for delivering the tick, the call and its log line on a loaded machine.
FIRST_TICK = 3.0
# A fake start for a job armed to wait: its minutes, counted from here, stay within the day
# whatever the real time of the run.
MORNING = "2026-12-14 10:00:00"
# kyd32's own wait for the reply to its request (DBusSessionEnd::ReplyTimeoutMs).
REPLY_TIMEOUT = 30


def wait_for(predicate, timeout, step=0.02):
    """Polls until predicate() is true (and returns its value) or the time is up (returns None)."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(step)


class BusMonitor:
    """Every method call on a bus, seen by a monitor (org.freedesktop.DBus.Monitoring): what went over
    the wire, header flags included. Use with 'with'."""

    def __init__(self, address):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ImportWarning)  # gi's importer, under unittest's warnings
            from gi.repository import Gio, GLib
        self.Gio = Gio
        self._calls = []
        self._lock = threading.Lock()
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self._bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        self._bus.add_filter(self._filter)
        self._bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                            "BecomeMonitor", GLib.Variant("(asu)", ([], 0)), None, Gio.DBusCallFlags.NONE, -1, None)

    def _filter(self, _bus, message, incoming):
        kind = message.get_message_type()
        if not incoming or kind not in (self.Gio.DBusMessageType.METHOD_CALL, self.Gio.DBusMessageType.SIGNAL):
            return message  # replies: the one to BecomeMonitor is awaited, others are dropped unmatched
        if kind == self.Gio.DBusMessageType.METHOD_CALL:
            body = message.get_body()
            with self._lock:
                self._calls.append((message.get_member(), message.get_flags(), body.unpack() if body else ()))
        return None  # a monitor only listens: no call it sees is answered

    def calls(self, member):
        """[(flags, arguments)] of the calls of member seen so far."""
        with self._lock:
            return [(flags, args) for name, flags, args in self._calls if name == member]

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self._bus.close_sync(None)


class BusTestCase(dbusmock.DBusTestCase):
    """Private system and session buses; logind mocked on the system bus with an 'auto' session."""

    @classmethod
    def setUpClass(cls):
        cls.start_system_bus()
        cls.start_session_bus()
        cls.system = cls.get_dbus(system_bus=True)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kyd32-test-")
        os.chmod(self.tmp, 0o700)
        # The mock logs each call with its time to the millisecond; GetCalls() only to the second.
        self.logind_log = os.path.join(self.tmp, "logind.log")
        self.start_logind()

    def start_logind(self):
        """Starts logind's mock (again, after a test ended it); its log goes on in the same file."""
        with open(self.logind_log, "a") as log:
            self.logind_proc, self.logind = self.spawn_server_template("logind", {}, stdout=log)
        self.manager_mock = dbus.Interface(self.logind, MOCK_IFACE)
        self.manager_mock.AddSession("auto", "seat0", dbus.UInt32(os.getuid()), "tester", True)
        session = self.system.get_object(LOGIND, "/org/freedesktop/login1/session/auto")
        self.session_mock = dbus.Interface(session, MOCK_IFACE)
        self.manager_mock.ClearCalls()

    def tearDown(self):
        self.logind_proc.terminate()
        self.logind_proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def calls(self):
        """Session-end calls the mock received: [(time, method, args)], from the manager and the session."""
        found = []
        for mock in (self.manager_mock, self.session_mock):
            for stamp, method, args in mock.GetCalls():
                if method in ("PowerOff", "Reboot", "Terminate"):
                    found.append((float(stamp), str(method), [bool(a) if isinstance(a, dbus.Boolean) else a for a in args]))
        return found

    def logged(self, method):
        """How many calls of method every logind mock of this test received, from its log."""
        with open(self.logind_log) as log:
            # A method that raises logs a second line, "<method> raised: ...".
            return sum(1 for line in log if line.split()[1:2] == [method] and line.split()[2:3] != ["raised:"])

    def call_time(self, method, log_path=None):
        """When the mock received its first call of method, to the millisecond (None before it has).
        Read from the logind mock's log unless the log of another mock is given."""
        with open(log_path or self.logind_log) as log:
            for line in log:
                stamp, _, rest = line.partition(" ")
                if rest.startswith(method):
                    return float(stamp)
        return None

    def env(self, **extra):
        """The environment for kyd32: its own runtime folder and lock places, no dry run, then extra
        (None unsets)."""
        env = dict(os.environ)
        env["XDG_RUNTIME_DIR"] = self.tmp
        # The lock's per-user places under the test's folder: parallel runs and a developer's own
        # running copy never meet.
        env["KYD32_LOCK_DIR"] = self.tmp
        os.makedirs(os.path.join(self.tmp, "tmp"), exist_ok=True)
        env.pop("KYD32_DRY_RUN", None)
        env.update(extra)
        return {key: value for key, value in env.items() if value is not None}


def version_of(program, env=None):
    """A desktop program's version as it says it (--version: "gnome-session-binary 48.0",
    "xfce4-session 4.20.2 (Xfce 4.20)"), the first dotted number: (48, 0); (0,) when it says none.
    Some say it only on a display: env, the desktop's own."""
    try:
        out = subprocess.run([program, "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             timeout=PATIENCE, env=env).stdout
    except (OSError, subprocess.TimeoutExpired):
        return (0,)
    found = re.search(r"\b(\d+)\.(\d+)(?:\.(\d+))?", out)
    return tuple(int(n) for n in found.groups() if n is not None) if found else (0,)


def output(args, text=True):
    """What a tool printed; nothing when it did not end within PATIENCE (ImageMagick 7's import can
    wait for good on a window that went away): the waits that read it ask again."""
    try:
        return subprocess.run(args, capture_output=True, text=text, timeout=PATIENCE).stdout
    except subprocess.TimeoutExpired:
        return "" if text else b""


def x_server(env=None):
    """Starts Xvfb on a free display (with env, if given); returns the process and its DISPLAY."""
    read_fd, write_fd = os.pipe()
    # Without -noreset the server starts afresh whenever its last client leaves, and a client
    # that connects just then (the window manager, slow under load) is cut off.
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-noreset", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        return xvfb, ":" + f.readline().strip()


def start_x_server():
    """Starts Xvfb on a free display and makes it this process's DISPLAY; returns the process."""
    xvfb, os.environ["DISPLAY"] = x_server()
    os.environ.pop("WAYLAND_DISPLAY", None)
    os.environ.pop("QT_QPA_PLATFORM", None)
    return xvfb


def start_openbox(cache_dir):
    """Starts openbox on DISPLAY and returns it once it manages windows; its log goes under cache_dir."""
    # openbox writes its messages to a log under the cache folder, not to standard error.
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, XDG_CACHE_HOME=cache_dir),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check = ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]
    if not wait_for(lambda: "window id" in subprocess.run(check, capture_output=True, text=True).stdout, PATIENCE):
        raise RuntimeError("openbox did not start: " + openbox_state(wm, cache_dir))
    if not manages_windows():
        raise RuntimeError("openbox does not manage windows: " + openbox_state(wm, cache_dir))
    return wm


def manages_windows(timeout=PATIENCE):
    """True once the window manager takes a window under its management (WM_STATE set). openbox
    announces itself before it has finished starting, and a window mapped in between can stay unmapped
    for good; so a fresh probe window is mapped every second until one of them is managed."""
    from Xlib import X, display
    d = display.Display()
    try:
        screen = d.screen()
        state = d.intern_atom("WM_STATE")
        probes = []

        def managed():
            if not probes or time.monotonic() - probes[-1][1] >= 1:
                probe = screen.root.create_window(0, 0, 1, 1, 0, screen.root_depth)
                probe.map()
                d.flush()
                probes.append((probe, time.monotonic()))
            return any(probe.get_full_property(state, X.AnyPropertyType) for probe, _ in probes)
        return bool(wait_for(managed, timeout))
    finally:
        d.close()  # the probes go with the connection


def openbox_state(wm, cache_dir):
    """Whether openbox runs, and the end of its log."""
    try:
        with open(os.path.join(cache_dir, "openbox", "openbox.log")) as log:
            text = log.read()[-1000:]
    except OSError:
        text = ""
    code = wm.poll()
    return f"openbox {'running' if code is None else f'ended with {code}'}, log {text!r}"


class DesktopTestCase(BusTestCase):
    """Adds an X server (Xvfb) with openbox, and kyd32 started on it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.xvfb = start_x_server()
        cls.wm_cache = tempfile.mkdtemp(prefix="kyd32-openbox-")
        cls.wm = start_openbox(cls.wm_cache)

    @classmethod
    def tearDownClass(cls):
        for proc in (cls.wm, cls.xvfb):
            proc.terminate()
            proc.wait()
        shutil.rmtree(cls.wm_cache, ignore_errors=True)
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        if self.wm.poll() is not None:
            # Say so, and go on with a new one: the test is about kyd32, not the window manager.
            print(f"\n{openbox_state(self.wm, self.wm_cache)}; starting it again", file=sys.stderr, flush=True)
            type(self).wm = start_openbox(self.wm_cache)
        self.procs = []

    def tearDown(self):
        self.kill_started()
        super().tearDown()

    def kill_started(self):
        """Ends every copy of kyd32 this test started that still runs."""
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    @staticmethod
    def x(args):
        return output(args)

    def start(self, *keys, fake_time=None, **extra_env):
        """Starts kyd32 with keys; fake_time ('2026-12-14 16:59:55') starts its clock there.

        The fake clock runs at a whole number of seconds from the real one (proc.offset), so that
        a fake moment can be turned into the real moment at which the mock sees it."""
        cmd = [os.path.join(BIN_DIR, "kyd32"), *keys]
        env = self.env(**extra_env)
        if fake_time:
            # libfaketime preloaded into kyd32 itself, so that its pid is the window's.
            offset = self.fake_offset(fake_time)
            env["LD_PRELOAD"] = FAKETIME_LIB
            env["FAKETIME"] = "%+d" % offset
            env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
        proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        proc.started = time.time()
        proc.offset = offset if fake_time else 0
        self.procs.append(proc)
        return proc

    def set_clock(self, path, moment):
        """Puts the program's clock at moment from now on, through faketime's timestamp file path;
        returns the offset from the real clock."""
        offset = self.fake_offset(moment)
        with open(path + ".new", "w") as f:
            f.write("%+d\n" % offset)
        os.replace(path + ".new", path)
        return offset

    def start_notification_server(self, **methods):
        """dbusmock's notification daemon on the session bus (its ids count from 1); methods replace its code."""
        log = os.path.join(self.tmp, "notify.log")
        with open(log, "w") as out:
            proc, obj = self.spawn_server_template("notification_daemon", {}, stdout=out)
        self.addCleanup(lambda: (proc.terminate(), proc.wait()))
        self.notify_log = log
        self.notify_mock = dbus.Interface(obj, MOCK_IFACE)
        for name, (in_sig, out_sig, code) in methods.items():
            self.notify_mock.AddMethod(NOTIFY, name, in_sig, out_sig, code)

    @classmethod
    def fake_offset(cls, moment):
        """Whole seconds from the real clock to a fake one that shows moment now, or up to a second
        after it, never before: a program started at a minute's first second reads that minute,
        not the one before it."""
        return math.ceil(cls.epoch(moment) - time.time())

    @staticmethod
    def epoch(local_time):
        """'2026-12-14 17:00:00' in the local time zone, as seconds since the epoch."""
        return time.mktime(time.strptime(local_time, "%Y-%m-%d %H:%M:%S"))

    def search(self, pattern, pid=None):
        """Every window, managed or not, whose title matches the pattern (of kyd32 pid, if given)."""
        args = ["xdotool", "search", "--all", "--name", pattern]
        if pid is not None:
            args[2:2] = ["--pid", str(pid)]
        return self.x(args).split()

    def windows(self, name, pid=None):
        """The managed top-level windows (mapped or iconic) whose title matches name."""
        return [w for w in self.search("^" + name + "$", pid) if "window state" in self.prop(w, "WM_STATE")]

    def window(self, name, timeout=PATIENCE, pid=None):
        """Polls (every 20 ms) for a window whose title is name; returns its id or fails."""
        found = wait_for(lambda: self.windows(name, pid), timeout)
        if not found:
            self.screenshot("failed-" + self.id().split(".")[-1])
            self.fail(f"no window {name!r}; {self.desktop_state(pid)}")
        return found[0]

    def up(self, proc, name, timeout=PATIENCE):
        """The moment (time.time()) proc's window titled name was first seen: measure the program's
        times from here, never from its launch. None when the program sent a request or ended before
        its window could be seen: it was up, but too briefly to tell when."""
        def look():
            if self.windows(name, proc.pid):
                return "up"
            if proc.poll() is not None or any(self.call_time(m) for m in ("PowerOff", "Reboot", "Terminate")):
                return "gone"
            return None
        found = wait_for(look, timeout)
        if not found:
            self.fail(f"no window {name!r}; {self.desktop_state(proc.pid)}")
        return time.time() if found == "up" else None

    def fake_call_time(self, proc, method):
        """When the mock received method, on proc's fake clock."""
        return self.call_time(method) + proc.offset

    def wait_for_ticks(self, window, count, timeout=PATIENCE):
        """Waits until the clock line of the main window (mapped) has changed count times: a tick each.

        The first change may be the window's first paint, so count - 1 ticks have surely run."""
        # Label2's place in the window.
        grab = ["import", "-silent", "-window", window, "-crop", "177x13+145+210", "rgb:-"]
        seen = [output(grab, text=False)]

        def changed():
            picture = output(grab, text=False)
            if picture != seen[-1]:
                seen.append(picture)
            return len(seen) > count
        if not wait_for(changed, timeout, step=0.1):
            grabbed = subprocess.run(grab, capture_output=True, timeout=PATIENCE)
            self.fail(f"the clock line changed {len(seen) - 1} times, not {count}; the last grab: "
                      f"{len(grabbed.stdout)} bytes, {grabbed.stderr[-300:]!r}; {self.prop(window, 'WM_STATE')}; "
                      f"stacking {self.stacking() if hasattr(self, 'stacking') else '?'}")

    def desktop_state(self, pid):
        """What a failure to find a window needs to say: the window manager, the program, its windows."""
        proc = next((p for p in self.procs if p.pid == pid), None)
        titles = [self.x(["xdotool", "getwindowname", w]).strip() for w in self.search("", pid)]
        running = proc is not None and proc.poll() is None
        state = f"{openbox_state(self.wm, self.wm_cache)}; kyd32 {'running' if running else 'ended'}"
        if proc is not None and not running:
            _, err = proc.communicate()
            state += f" with code {proc.returncode}, standard error {err[-2000:]!r}"
        return f"{state}, windows {titles}, requests {[(m, a) for _, m, a in self.calls()]}"

    def prop(self, window, name):
        return self.x(["xprop", "-id", window, name])

    def frame_geometry(self, window):
        """(left, top, width, height) of the window with the frame that the window manager put round it."""
        info = self.x(["xwininfo", "-id", window])
        value = lambda key: int(info.split(key)[1].split()[0])
        left, right, top, bottom = (int(v) for v in
                                    self.prop(window, "_NET_FRAME_EXTENTS").split("=")[1].split(","))
        return (value("Absolute upper-left X:") - left, value("Absolute upper-left Y:") - top,
                value("Width:") + left + right, value("Height:") + top + bottom)

    def centred(self, window):
        """True when the framed window stands in the middle of the 1024 x 768 screen."""
        left, top, width, height = self.frame_geometry(window)
        return abs(left + width / 2 - 512) <= 1 and abs(top + height / 2 - 384) <= 1

    def iconic(self, window):
        return "Iconic" in self.prop(window, "WM_STATE")

    def mapped(self, window):
        return "IsViewable" in self.x(["xwininfo", "-id", window])

    def press(self, name, *keys, pid=None, timeout=PATIENCE):
        """Types keys into the window titled name (not an iconic one) once it is there and can take them."""
        pressed = []

        def attempt():
            found = [w for w in self.windows(name, pid) if not self.iconic(w)]
            if pressed and not found:
                return True  # the keys closed it even though xdotool complained
            for window in found:
                activated = subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True,
                                           timeout=5)
                typed = subprocess.run(["xdotool", "key", "--window", window, *keys], capture_output=True)
                # When the key closes the window, xdotool fails before the release and the X server
                # would repeat the key into the next window that gets the focus.
                subprocess.run(["xdotool", "keyup", *keys], capture_output=True)
                pressed.append((window, activated.returncode, typed.returncode, typed.stderr[-200:]))
                if typed.returncode == 0:
                    return True
            return False
        if not wait_for(attempt, timeout, step=0.1):
            self.screenshot("failed-" + self.id().split(".")[-1])
            self.fail(f"could not type into {name!r}: {pressed[-3:]}")

    def buttons(self, box):
        """'held' while the message box's buttons show disabled, 'ready' once they show enabled, None
        before they are painted: from the grey levels of the box's lowest 40 rows."""
        grab = output(["import", "-silent", "-window", box, "-gravity", "south", "-crop", "x40+0+0",
                       "+repage", "-colorspace", "gray", "-depth", "8", "txt:-"])
        levels = [int(m) for m in re.findall(r"\((\d+)", grab)[1:]]
        dark = sum(1 for v in levels if v < 128)  # enabled captions and the default button's frame
        grey = sum(1 for v in levels if 150 <= v <= 200)  # disabled captions and frames
        if dark > 50:
            return "ready"
        return "held" if grey > 50 and dark == 0 else None

    def confirm_ready(self, pid, timeout=PATIENCE):
        """Waits until the Confirm box of pid takes answers: the one a firing opens takes none in its
        first second on the screen, its buttons shown disabled."""
        ready = lambda: [w for w in self.windows("Confirm", pid) if self.buttons(w) == "ready"]
        if not wait_for(ready, timeout):
            self.fail(f"no Confirm box that takes answers; {self.desktop_state(pid)}")

    def exits(self, proc, timeout):
        """Waits for the process to end; returns (code, stdout, stderr)."""
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.fail("kyd32 did not end in time")
        return proc.returncode, out, err

    def screenshot(self, name):
        """Keeps a picture of the screen under the build folder's test artefacts (not in git)."""
        folder = os.path.join(BIN_DIR, "test-artefacts")
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")], capture_output=True)


def main():
    unittest.main(verbosity=2)
