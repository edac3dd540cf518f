"""The armed job against the real session managers of GNOME (gnome-session 43), Cinnamon and MATE,
nested as in e2e_desktops_test.py with logind mocked on the private system bus: the job holds the
end of the session back (org.gnome.SessionManager's inhibitors), the desktop's own dialog asks the
user about it, and kyd32's own request never makes the desktop wait for kyd32."""
import os
import re
import subprocess
import threading
import time

from harness import BIN_DIR, FAKETIME_LIB, MORNING, PATIENCE, BusMonitor, DesktopTestCase, main, version_of, wait_for
import e2e_desktops_test as desktops

MANAGER = desktops.GNOME
INHIBITOR = "org.gnome.SessionManager.Inhibitor"
# app id, reason, flags: a log-out, and suspending (the job keeps the machine awake; no lid here)
HELD = ("kyd32", "Выход из Windows в 23:59", 1 | 4)
# How long kyd32 waits for an end of the session that the desktop took on (kEndFollowsMs).
END_FOLLOWS = 3 * 60
# mate-session's and cinnamon-session's wait for a client in the end of the session: what a client
# that leaves in the middle of it costs.
PHASE_TIMEOUT = 30


class QuietDesktop(desktops.NestedDesktop):
    """Cinnamon without its confirmation before a log-out (MATE's settings already have none), so that
    the dialog of a held end is the desktop's only one."""

    def _start_cinnamon(self):
        # From cinnamon-session 6 the confirmation is the dialog that lists them: it stays.
        if cinnamon_version(self) < (6,):
            self._write("[org/cinnamon/cinnamon-session]\nlogout-prompt=false\n",
                        self.env["XDG_CONFIG_HOME"], "glib-2.0", "settings", "keyfile")
        return super()._start_cinnamon()


def cinnamon_version(desktop):
    return version_of("cinnamon-session", desktop.env)


class TimedMonitor(BusMonitor):
    """Every method call on the bus with the moment it was seen, in order."""

    def __init__(self, address):
        self.seen = []
        super().__init__(address)

    def _filter(self, bus, message, incoming):
        if incoming and message.get_message_type() == self.Gio.DBusMessageType.METHOD_CALL:
            self.seen.append((time.time(), message.get_member(), message.get_destination()))
        return super()._filter(bus, message, incoming)

    def members(self, *names, to=None):
        """The calls of these methods, in order; only those sent to the name to, if given."""
        return [member for _, member, dest in self.seen if member in names and to in (None, dest)]

    def first(self, name):
        return next((stamp for stamp, member, _ in self.seen if member == name), None)


def call(desktop, path, interface, method, reply):
    from gi.repository import GLib
    bus = desktop.bus()
    try:
        return bus.call_sync(MANAGER[0], path, interface, method, None, GLib.VariantType(reply), 0,
                             PATIENCE * 1000, None).unpack()[0]
    finally:
        bus.close_sync(None)


def introspect(desktop, path):
    return call(desktop, path, "org.freedesktop.DBus.Introspectable", "Introspect", "(s)")


def keeps_windows(desktop):
    """Whether the session manager keeps an inhibitor's window: gnome-session 49 and later ignore
    Inhibit's second argument and give their inhibitors no GetToplevelXid."""
    return 'name="toplevel_xid"' in introspect(desktop, MANAGER[1])


def inhibitor(desktop, path):
    """An inhibitor of the session manager: (app id, reason, flags, window); the window None where the
    session manager keeps none."""
    held = tuple(call(desktop, path, INHIBITOR, method, reply) for method, reply in
                 (("GetAppId", "(s)"), ("GetReason", "(s)"), ("GetFlags", "(u)")))
    return held + (call(desktop, path, INHIBITOR, "GetToplevelXid", "(u)") if keeps_windows(desktop) else None,)


def gone(error):
    """Whether a call failed because its object is no longer there."""
    from gi.repository import Gio
    return error.matches(Gio.dbus_error_quark(), Gio.DBusError.UNKNOWN_METHOD) and "does not exist" in str(error)


def clients(desktop):
    """The app ids of the session manager's clients."""
    return [call(desktop, path, "org.gnome.SessionManager.Client", "GetAppId", "(s)")
            for path in call(desktop, MANAGER[1], MANAGER[2], "GetClients", "(ao)")]


def held(desktop, window):
    """kyd32's hold as the session manager shows it, its window given as int."""
    return HELD + (window if keeps_windows(desktop) else None,)


def client_of(desktop, pid):
    """The object of the session manager's D-Bus client that process pid is, or None. gnome-session
    49 and later neither list their clients nor tell whose each is: there the one client object of
    the test's session (it has no other clients) is taken."""
    from gi.repository import GLib
    try:
        paths = call(desktop, MANAGER[1], MANAGER[2], "GetClients", "(ao)")
    except GLib.Error:
        found = re.findall(r'<node name="(Client\d+)"', introspect(desktop, MANAGER[1]))
        return MANAGER[1] + "/" + found[0] if len(found) == 1 else None
    return next((path for path in paths
                 if call(desktop, path, "org.gnome.SessionManager.Client", "GetUnixProcessId", "(u)") == pid), None)


def inhibitors(desktop, flag=1):
    """What the session manager holds against flag: a log-out unless given."""
    from gi.repository import GLib
    held = []
    for path in call(desktop, MANAGER[1], MANAGER[2], "GetInhibitors", "(ao)"):
        # The list is read first: a hold that changed meanwhile (kyd32 gives the old one back, then
        # takes one with the new flags) is gone by the time it is read, and no longer held.
        try:
            held.append(inhibitor(desktop, path))
        except GLib.Error as error:
            if not gone(error):
                raise
    return [hold for hold in held if hold[2] & flag]


class GtkDialog:
    """mate-session's and cinnamon-session's own dialog of the programs that hold the end back, on the
    nested desktop's X server (no window manager there), driven with the keyboard and the mouse."""

    def __init__(self, test, desktop):
        self.test, self.desktop = test, desktop
        self.env = dict(os.environ, DISPLAY=desktop.env["DISPLAY"])

    def x(self, *args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True).stdout

    def window(self):
        name = desktops.SESSION_MANAGERS[self.desktop.kind]
        found = self.x("xdotool", "search", "--onlyvisible", "--class", f"^{name}$").split()
        return next((w for w in found if "DIALOG" in self.x("xprop", "-id", w, "_NET_WM_WINDOW_TYPE")), None)

    def mark(self):
        return None

    def wait_open(self, _mark):
        self.test.assertTrue(wait_for(self.window, PATIENCE), self.desktop.session_log())
        # A picture of it in the build folder's test artefacts, for a look at what it says.
        folder = os.path.join(BIN_DIR, "test-artefacts")
        os.makedirs(folder, exist_ok=True)
        self.x("import", "-window", "root", os.path.join(folder, f"held-end-{self.desktop.kind}.png"))
        # The dialog lists what the session manager holds.
        return inhibitors(self.desktop)

    def cancel(self):
        self.x("xdotool", "windowfocus", "--sync", self.window(), "key", "Escape")

    def confirm(self):
        """"Log Out Anyway", the right-most of the buttons along the dialog's foot."""
        window = self.window()
        geometry = self.x("xdotool", "getwindowgeometry", "--shell", window)
        size = dict(line.split("=") for line in geometry.split())
        self.x("xdotool", "mousemove", "--window", window, str(int(size["WIDTH"]) - 80),
               str(int(size["HEIGHT"]) - 25), "click", "1")


class InhibitorsToTheDialog(desktops.BusPeer):
    """What cinnamon-session 6 tells its dialog of the programs that hold the end back (its
    InhibitorsChanged signal), as the dialog hears it."""

    def __init__(self, desktop):
        self.told = []
        super().__init__(desktop)

    def serve(self, bus):
        from gi.repository import Gio
        bus.signal_subscribe(None, None, "InhibitorsChanged", None, None, Gio.DBusSignalFlags.NONE,
                             lambda *args: self.told.append(args[5].unpack()[0]))
        return True


class CinnamonQuitDialog(GtkDialog):
    """cinnamon-session 6's own dialog (cinnamon-session-quit.py) where no Cinnamon shell runs: it
    asks first ("Log out of this system now?"); once the user said yes the session manager asks its
    clients and tells it what holds the end back, which it lists ("Some programs are still running:",
    [Cancel] [Ignore and continue])."""

    def __init__(self, test, desktop):
        super().__init__(test, desktop)
        self.peer = InhibitorsToTheDialog(desktop)

    def window(self):
        found = self.x("xdotool", "search", "--onlyvisible", "--class", "^cinnamon-session-quit").split()
        return found[0] if found else None

    def mark(self):
        return len(self.peer.told)

    def cancel(self):
        pid = int(self.x("xdotool", "getwindowpid", self.window()))
        super().cancel()
        # cinnamon-session opens no dialog while the last one is still its child: the next log-out
        # would show none.
        self.test.assertTrue(wait_for(lambda: not os.path.exists(f"/proc/{pid}"), PATIENCE))

    def wait_open(self, mark):
        self.test.assertTrue(wait_for(self.window, PATIENCE), self.desktop.session_log())
        self.x("xdotool", "windowfocus", "--sync", self.window(), "key", "Return")  # Log Out
        self.test.assertTrue(wait_for(lambda: len(self.peer.told) > mark and self.peer.told[-1], PATIENCE),
                             self.desktop.session_log())
        return super().wait_open(mark)


class ShellDialog:
    """GNOME Shell's dialog, played over D-Bus (e2e_desktops_test.ShellDialog): it lists the
    inhibitors that gnome-session gives it and waits for the user or for its count to run out."""

    def __init__(self, test, desktop):
        self.test, self.desktop = test, desktop
        self.shell = desktops.ShellDialog(desktop, manual=True)

    def mark(self):
        """Taken before the end is asked for: the dialog may open before the call returns."""
        return len(self.shell.opened)

    def wait_open(self, mark):
        self.test.assertTrue(wait_for(lambda: len(self.shell.opened) > mark, PATIENCE), self.desktop.session_log())
        _, listed = self.shell.opened[-1]
        return [inhibitor(self.desktop, path) for path in listed]

    def cancel(self):
        self.shell.cancel()

    def confirm(self):
        self.shell.run_out()


class InhibitTest(DesktopTestCase):
    nested = desktops.SessionManagerTest.nested
    start_in = desktops.SessionManagerTest.start_in
    start_weston = desktops.DisplayTest.start_weston
    stop_the_job = desktops.SessionManagerTest.stop_the_job

    def quiet(self, kind):
        desktop = QuietDesktop(kind)
        self.addCleanup(desktop.close)
        return desktop

    def logged_after(self, method, since):
        """When logind's mock got its first call of method at or after since (None before it has)."""
        with open(self.logind_log) as log:
            stamps = [float(line.split()[0]) for line in log if line.split()[1:2] == [method]]
        return next((stamp for stamp in stamps if stamp >= since), None)

    def test_the_armed_job_holds_the_end_back_with_and_without_xsmp_and_on_wayland(self):
        # How kyd32 runs in the session, and how it ends there.
        rows = [("xsmp", "SIGTERM"), ("xsmp", "session manager killed"), ("no SESSION_MANAGER", "SIGTERM"),
                ("native Wayland", "log-out"),
                ("native Wayland", "session manager gone, then the compositor")]
        for how, end in rows:
            self.kill_started()  # a copy left by a failed row would hold the lock
            with self.subTest(how, end=end):
                desktop = self.nested("gnome")
                if how == "xsmp" and not desktop.xsmp:
                    self.skipTest("gnome-session 49 and later speak no XSMP: its rows without it are this desktop's")
                shell = desktops.ShellDialog(desktop, manual=True)
                env = {}
                if how != "xsmp":
                    env["SESSION_MANAGER"] = None  # as GNOME 49 starts programs
                if how == "native Wayland":
                    weston, wayland = self.start_weston()
                    env.update(wayland)
                # Started by its full path, as every start here is: the hold still names "kyd32".
                proc = self.start_in(desktop, "job=exit", "typedt=0", "dt=23:59", fake_time=MORNING, **env)
                self.assertTrue(wait_for(lambda: inhibitors(desktop), PATIENCE), desktop.session_log())
                [(app, reason, flags, toplevel)] = inhibitors(desktop)
                self.assertEqual((app, reason, flags), HELD)
                if how == "native Wayland":
                    self.assertEqual(toplevel, held(desktop, 0)[3])
                    # Its D-Bus client, which the session manager tells of the end.
                    self.assertTrue(wait_for(lambda: client_of(desktop, proc.pid), PATIENCE), desktop.session_log())
                else:
                    self.assertEqual(toplevel, held(desktop, int(self.window("Exit 23:59", pid=proc.pid)))[3])
                if how == "xsmp":
                    self.stop_the_job(proc, "Exit 23:59")
                    self.assertTrue(wait_for(lambda: not inhibitors(desktop), PATIENCE))
                    self.press(desktops.MAIN_WINDOW, "Return", pid=proc.pid)  # Start again
                    self.assertTrue(wait_for(lambda: inhibitors(desktop), PATIENCE))
                if end == "SIGTERM":
                    proc.terminate()  # the program ends, and its hold with it
                elif end == "session manager killed":
                    # Its X11 session connection breaks, and the session manager has left the bus: the
                    # session is over, and kyd32 ends as at its end (libICE's own handler would end it
                    # with exit code 1 and a line of its own).
                    desktop.session.kill()
                    desktop.session.wait()
                elif end == "log-out":
                    # Without XSMP too, the session manager tells kyd32, its D-Bus client, that the
                    # session ends.
                    desktop.call("Logout", "(u)", [0])
                    self.assertTrue(wait_for(lambda: shell.opened, PATIENCE), desktop.session_log())
                    shell.run_out()
                else:
                    # The session manager leaves the bus, then the display goes: the end of the session.
                    desktop.session.kill()
                    desktop.session.wait()
                    weston.kill()
                code, _, err = self.exits(proc, PATIENCE)
                self.assertEqual((code, [line for line in err.splitlines() if line.startswith(("kyd32:", "ICE"))]),
                                 (0, []))
                if end == "SIGTERM":
                    self.assertTrue(wait_for(lambda: not inhibitors(desktop), PATIENCE))
                    self.assertIsNone(desktop.session.poll())
                elif end == "log-out":
                    desktop.session.wait(timeout=PATIENCE)
                desktop.close()

    def test_only_the_session_manager_ends_kyd32_as_its_d_bus_client(self):
        desktop = self.nested("gnome")
        shell = desktops.ShellDialog(desktop, manual=True)
        # Without XSMP kyd32 joins the session over D-Bus, as GNOME 49 starts programs.
        proc = self.start_in(desktop, "job=exit", "typedt=0", "dt=23:59", fake_time=MORNING, SESSION_MANAGER=None)
        self.assertTrue(wait_for(lambda: inhibitors(desktop), PATIENCE), desktop.session_log())
        # A log-out called off: once kyd32 has answered its question, it listens to its client object.
        desktop.call("Logout", "(u)", [0])
        self.assertTrue(wait_for(lambda: shell.opened, PATIENCE), desktop.session_log())
        self.assertTrue(shell.cancel())
        self.assertTrue(wait_for(lambda: desktop.call("IsSessionRunning", reply="(b)") == (True,), PATIENCE))
        client = client_of(desktop, proc.pid)
        self.assertTrue(client)
        # Anyone on the bus can send to that object: the ends that a peer other than the session manager
        # sends there change nothing.
        from gi.repository import GLib
        forger = desktop.bus()
        for signal, arguments in (("Stop", None), ("EndSession", GLib.Variant("(u)", (0,)))):
            forger.emit_signal(None, client, "org.gnome.SessionManager.ClientPrivate", signal, arguments)
        forger.flush_sync(None)
        forger.close_sync(None)
        # The session manager's own end, asked after them, still finds kyd32 there, holding its job.
        mark = len(shell.opened)
        desktop.call("Logout", "(u)", [0])
        self.assertTrue(wait_for(lambda: len(shell.opened) > mark, PATIENCE), desktop.session_log())
        self.assertIsNone(proc.poll())
        self.assertEqual([inhibitor(desktop, path)[:3] for path in shell.opened[-1][1]], [HELD])
        shell.run_out()
        code, _, err = self.exits(proc, PATIENCE)
        self.assertEqual((code, [line for line in err.splitlines() if line.startswith("kyd32:")]), (0, []))
        desktop.session.wait(timeout=PATIENCE)
        self.assertEqual(self.calls(), [])

    def test_the_hold_goes_before_kyd32s_own_request(self):
        desktop = self.nested("gnome")
        with TimedMonitor(desktop.env["DBUS_SESSION_BUS_ADDRESS"]) as monitor:
            clock = os.path.join(self.tmp, "faketime")
            self.set_clock(clock, "2026-12-14 16:50:00")
            proc = self.start_in(desktop, "job=logon", "typedt=0", "dt=17:00", "q=false", LD_PRELOAD=FAKETIME_LIB,
                                 FAKETIME_TIMESTAMP_FILE=clock, FAKETIME_NO_CACHE="1",
                                 FAKETIME_DONT_FAKE_MONOTONIC="1")
            self.assertTrue(wait_for(lambda: inhibitors(desktop), PATIENCE), desktop.session_log())
            self.assertEqual(inhibitors(desktop)[0][:2], ("kyd32", "Перезагрузка Windows в 17:00"))
            self.set_clock(clock, "2026-12-14 16:59:58")
            # The job fires: the session ends through GNOME, kyd32 with it, and nothing held it back.
            self.assertEqual(self.exits(proc, PATIENCE)[::2], (0, ""))
            desktop.session.wait(timeout=PATIENCE)
            self.assertEqual(monitor.members("Inhibit", "Uninhibit", "Logout", to=MANAGER[0]),
                             ["Inhibit", "Uninhibit", "Logout"])
        self.assertEqual(self.calls(), [])

    def test_a_log_out_from_the_desktop_asks_in_the_desktops_dialog(self):
        for kind in ("gnome", "cinnamon", "mate"):
            self.kill_started()
            with self.subTest(kind):
                desktop = self.quiet(kind)
                if kind == "gnome":
                    dialog = ShellDialog(self, desktop)
                elif kind == "cinnamon" and cinnamon_version(desktop) >= (6,):
                    dialog = CinnamonQuitDialog(self, desktop)
                else:
                    dialog = GtkDialog(self, desktop)
                proc = self.start_in(desktop, "job=exit", "typedt=0", "dt=23:59", fake_time=MORNING)
                window = int(self.window("Exit 23:59", pid=proc.pid))
                self.assertTrue(wait_for(lambda: inhibitors(desktop), PATIENCE), desktop.session_log())
                self.assertTrue(wait_for(lambda: desktop.call("IsSessionRunning", reply="(b)") == (True,), PATIENCE))
                for answer in ("cancel", "confirm"):
                    mark = dialog.mark()
                    desktop.call("Logout", "(u)", [0])  # as from the desktop's menu
                    # Opened once every application has answered: kyd32 said yes at once, without
                    # asking to interact, so that its job's hold is all there is to list.
                    self.assertEqual(dialog.wait_open(mark), [held(desktop, window)], answer)
                    self.assertEqual(self.windows("Confirm", proc.pid), [])
                    if answer == "cancel":
                        dialog.cancel()
                        self.assertTrue(wait_for(lambda: desktop.call("IsSessionRunning", reply="(b)") == (True,),
                                                 PATIENCE))
                        self.assertIsNone(proc.poll())
                        self.window("Exit 23:59", pid=proc.pid)
                        self.assertEqual(inhibitors(desktop), [held(desktop, window)])
                        continue
                    confirmed = time.monotonic()
                    dialog.confirm()
                    # The session ends without waiting for kyd32: it answers the end at once and goes.
                    self.assertEqual(self.exits(proc, PATIENCE)[::2], (0, ""))
                    desktop.session.wait(timeout=PATIENCE)
                    self.assertLess(time.monotonic() - confirmed, PHASE_TIMEOUT / 2, desktop.session_log())
                self.assertEqual(self.calls(), [])
                desktop.close()

    def test_the_box_after_an_applications_refusal_waits_for_gnomes_dialog_to_go(self):
        # gnome-session 43 answers kyd32's reboot with the cancel when another application calls it off,
        # and leaves GNOME Shell's modal dialog up and counting: a box opened then would stay under it,
        # unread. The dialog goes by the user's Cancel, by gnome-session's Close, or by its count run out
        # (the end then goes on, and so does kyd32).
        for how in ("cancel", "close", "run out"):
            self.kill_started()
            with self.subTest(how):
                for can in ("CanPowerOff", "CanReboot"):
                    self.manager_mock.AddMethod(desktops.LOGIND_MANAGER, can, "", "s", 'ret = "yes"')
                # As logind does, the reboot is announced at once; gnome-session ends its clients only then.
                self.manager_mock.AddMethod(desktops.LOGIND_MANAGER, "Reboot", "b", "",
                                            f"self.EmitSignal('{desktops.LOGIND_MANAGER}', 'PrepareForShutdown', "
                                            "'b', [True])")
                desktop = self.nested("gnome")
                shell = desktops.ShellDialog(desktop, manual=True)
                self.assertTrue(wait_for(lambda: desktop.call("IsSessionRunning", reply="(b)") == (True,), PATIENCE))
                client = desktop.client("refuse-on-cue")
                proc = self.start_in(desktop, "job=reboot", "typedt=2", "q=false")
                lines = []
                threading.Thread(target=lambda: lines.extend(iter(proc.stderr.readline, "")), daemon=True).start()
                # The shell lists the application, which then calls the end off.
                self.assertTrue(wait_for(lambda: shell.opened, PATIENCE), desktop.session_log())
                client.stdin.write("cancel\n")
                client.stdin.flush()
                self.assertTrue(wait_for(lambda: "Code19" in "".join(lines), PATIENCE), "".join(lines))
                # kyd32 has the cancel: nothing of it shows while the dialog is up.
                self.assertEqual(self.windows("Warning|Выход из Win-95", proc.pid), [])
                if how == "cancel":
                    self.assertTrue(shell.cancel())
                elif how == "close":
                    bus = desktop.bus()
                    bus.call_sync("org.gnome.Shell", shell.PATH, shell.INTERFACE, "Close", None, None, 0,
                                  PATIENCE * 1000, None)
                    bus.close_sync(None)
                else:
                    # gnome-session still heeds the dialog: the session ends, kyd32 with it, and no box came.
                    shell.run_out()
                    self.assertEqual(proc.wait(timeout=PATIENCE), 0)
                    self.assertEqual(self.windows("Warning", proc.pid), [])
                    self.assertTrue(wait_for(lambda: [m for _, m, _ in self.calls()] == ["Reboot"], PATIENCE),
                                    desktop.session_log())
                    desktop.close()
                    continue
                self.press("Warning", "Return", pid=proc.pid)
                self.window("Выход из Win-95", pid=proc.pid)
                self.assertIsNone(proc.poll())
                self.assertEqual(self.calls(), [])
                desktop.close()

    def test_kyd32s_own_end_on_mate_goes_on_at_once(self):
        for can in ("CanPowerOff", "CanReboot"):
            self.manager_mock.AddMethod(desktops.LOGIND_MANAGER, can, "", "s", 'ret = "yes"')
        requests = {"exit": ("RequestShutdown", "PowerOff"), "reboot": ("RequestReboot", "Reboot"),
                    "logon": ("Logout", None)}
        # A few runs of each: kyd32 left mid-end in most runs of this kind.
        for run in range(3):
            for job, (request, logind) in requests.items():
                self.kill_started()
                with self.subTest(job, run=run):
                    desktop = self.nested("mate")
                    # Another application, as the panel is: mate-session ends at once when its last
                    # client leaves.
                    desktop.client("agree")
                    ended = []
                    threading.Thread(target=lambda: (desktop.session.wait(), ended.append(time.time())),
                                     daemon=True).start()
                    self.manager_mock.ClearCalls()
                    with TimedMonitor(desktop.env["DBUS_SESSION_BUS_ADDRESS"]) as monitor:
                        # Before the request: the monitor notes it late, the session manager may have
                        # asked logind by then.
                        started = time.time()
                        proc = self.start_in(desktop, f"job={job}", "typedt=2", "q=false")
                        self.assertEqual(self.exits(proc, PATIENCE)[::2], (0, ""))
                        self.assertTrue(wait_for(lambda: monitor.first(request), PATIENCE))
                        asked = monitor.first(request)
                    if logind:
                        done = wait_for(lambda: self.logged_after(logind, started), PATIENCE)
                        self.assertTrue(done, desktop.session_log())
                    else:
                        self.assertTrue(wait_for(lambda: ended, PATIENCE), desktop.session_log())
                        done = ended[0]
                    # Within the 2 seconds asked for on an idle machine; the fault costs mate-session's
                    # phase timeout, and a third of it stays clear of both on a busy one.
                    self.assertLess(done - asked, PHASE_TIMEOUT / 3, desktop.session_log())
                    desktop.close()


    def test_another_applications_hold_stops_an_unwatched_power_off_on_gnome_and_mate(self):
        editor = ("org.gnome.gedit", "Несохранённый документ", 1)
        for kind, request in (("gnome", "Shutdown"), ("mate", "RequestShutdown")):
            self.kill_started()
            with self.subTest(kind):
                desktop = self.nested(kind)
                # GNOME Shell's dialog, counting down to the end by itself as the real one does.
                shell = desktops.ShellDialog(desktop) if kind == "gnome" else None
                desktop._spawn(["gnome-session-inhibit", "--app-id", editor[0], "--reason", editor[1],
                                "--inhibit", "logout", "--inhibit-only"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                self.assertTrue(wait_for(lambda: inhibitors(desktop), PATIENCE), desktop.session_log())
                self.manager_mock.ClearCalls()
                with TimedMonitor(desktop.env["DBUS_SESSION_BUS_ADDRESS"]) as monitor:
                    # Power off now, unconfirmed: nobody is there.
                    proc = self.start_in(desktop, "job=exit", "typedt=2", "q=false")
                    # The window comes back with its box, and kyd32 waits for the user.
                    self.window("Warning", pid=proc.pid)
                    self.screenshot(f"held-back-{kind}")
                    self.assertIsNone(proc.poll())
                    self.assertEqual(monitor.members(request, "Logout", "Shutdown", "Reboot", "RequestReboot"), [])
                    self.assertIn("GetInhibitors", monitor.members("GetInhibitors"))
                if shell:
                    self.assertEqual(shell.opened, [])
                self.assertEqual(self.calls(), [])
                self.assertTrue(desktop.call("IsSessionRunning", reply="(b)") == (True,))
                proc.terminate()
                code, _, err = self.exits(proc, PATIENCE)
                self.assertIn("kyd32: no end was asked for: other applications hold it back: "
                              f"{editor[0]} : {editor[1]}", err)
                desktop.close()

    def test_an_end_that_mate_session_leaves_waiting_for_nobody_brings_the_window_back_after_the_bound(self):
        editor = ("org.mate.pluma", "Несохранённый документ")
        desktop = self.nested("mate")
        desktop._spawn(["gnome-session-inhibit", "--app-id", editor[0], "--reason", editor[1],
                        "--inhibit", "logout", "--inhibit-only"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(wait_for(lambda: inhibitors(desktop), PATIENCE), desktop.session_log())
        self.manager_mock.ClearCalls()
        with TimedMonitor(desktop.env["DBUS_SESSION_BUS_ADDRESS"]) as monitor:
            # Confirmed: the user was there at the firing, so the desktop's own dialog decides; then
            # the user went away, and nobody answers it.
            proc = self.start_in(desktop, "job=exit", "typedt=2")
            self.confirm_ready(proc.pid)
            self.press("Confirm", "Return", pid=proc.pid)
            self.assertTrue(wait_for(lambda: monitor.first("RequestShutdown"), PATIENCE), desktop.session_log())
            asked = monitor.first("RequestShutdown")
            self.assertIn((editor[0], editor[1], 1), [hold[:3] for hold in GtkDialog(self, desktop).wait_open(None)])
            # mate-session took the end on and waits for its dialog: kyd32 comes back after its bound,
            # not before, and says so.
            self.window("Warning", timeout=END_FOLLOWS + PATIENCE, pid=proc.pid)
            self.assertGreaterEqual(time.time() - asked, END_FOLLOWS - 1)
            self.screenshot("end-never-came-mate")
            self.assertEqual(monitor.members("RequestShutdown", "RequestReboot", "Logout", "Shutdown", "Reboot"),
                             ["RequestShutdown"])
        self.assertEqual(self.calls(), [])
        self.press("Warning", "Return", pid=proc.pid)
        self.window(desktops.MAIN_WINDOW, pid=proc.pid)
        self.assertIsNone(proc.poll())
        proc.terminate()
        _, _, err = self.exits(proc, PATIENCE)
        self.assertIn(f"kyd32: the desktop took the end of the session on, but it did not come within {END_FOLLOWS} s",
                      err)


if __name__ == "__main__":
    main()
