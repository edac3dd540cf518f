"""The real session-end requester against logind mocked on a private system bus, and stand-ins of the
desktops' session managers on the private session bus, each made from the real one's introspection
(fixtures/introspect)."""
import os
import signal
import subprocess
import threading
import time
import dbus

from gi.repository import Gio, GLib

from e2e_desktops_test import BusPeer, ShellDialog
from harness import BIN_DIR, FAKETIME_LIB, PATIENCE, BusMonitor, BusTestCase, main, wait_for

PROBE = os.path.join(BIN_DIR, "tests", "sessionend_probe")
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures", "sessionmanagers")
GNOME = ("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager")
XFCE = ("org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager")
PLASMA = ("org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface")
# lxqt-session is not tried: its interface as kyd32 knows it, not from the program.
LXQT = ("org.lxqt.session", "/LXQtSession", "org.lxqt.session")
LXQT_XML = ('<node><interface name="org.lxqt.session"><method name="logout"/><method name="reboot"/>'
            '<method name="powerOff"/></interface></node>')
# The ends that each one refuses before its session runs, and the error it answers then.
REFUSED_BEFORE_RUNNING = {
    "org.gnome.SessionManager": ({"Shutdown", "Reboot", "RequestShutdown", "RequestReboot", "Logout"},
                                 "org.gnome.SessionManager.NotInRunning"),
    "org.xfce.Session.Manager": ({"Shutdown", "Restart", "Logout"}, "org.xfce.SessionManager.Error.Failed"),
}
# GIO's "cancelled": gnome-session's answer to Shutdown() and Reboot() when the end was called off.
GIO_CANCELLED = "org.gtk.GDBus.UnmappedGError.Quark._g_2dio_2derror_2dquark.Code19"


def fixture(name):
    with open(os.path.join(FIXTURES, name)) as f:
        return f.read()


class SessionBus:
    """The test's private session bus, as BusPeer wants a desktop: its connections, and what ends with it."""

    def __init__(self):
        self.cleanups = []

    def bus(self):
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        return Gio.DBusConnection.new_for_address_sync(os.environ["DBUS_SESSION_BUS_ADDRESS"], flags, None, None)

    def close(self):
        for cleanup in self.cleanups:
            cleanup()


class SessionManagerStandIn(BusPeer):
    """A desktop's session manager, as its introspection (xml) shows it: it owns name, serves the
    interface at path, answers Introspect with that very text, and before its session runs refuses
    to end it, as the real one does. Whether its session runs it says as gnome-session and its
    offspring do (IsSessionRunning, SessionRunning) or as xfce4-session does (GetState, StateChanged).
    The calls named in held (GNOME's Shutdown and Reboot) are answered only by answer(), as at the
    end of the session, or with GIO's cancel when GNOME Shell's dialog says Canceled; with dialog,
    they open that dialog, as gnome-session does. With hold_introspection, Introspect is answered only
    by release_introspection(). Notes every call and every Introspect."""

    def __init__(self, session, xml, name, path, interface, running=True, held=(), hold_introspection=False,
                 dialog=False):
        self.dialog = dialog
        self.xml, self.name, self.path, self.interface = xml, name, path, interface
        self.running = running
        self.held = set(held)
        self.hold_introspection = hold_introspection
        self.calls = []  # [(method, arguments, whether its session ran)]
        self.introspected = 0
        self.waiting = {}  # method: [invocation]
        self.held_introspections = []
        self.connection = None
        super().__init__(session)

    def serve(self, bus):
        self.connection = bus
        node = Gio.DBusNodeInfo.new_for_xml(self.xml)
        self.info = node.lookup_interface(self.interface)
        bus.register_object(self.path, self.info, self._on_call, None, None)
        bus.add_filter(self._filter)
        if self.held:
            # As gnome-session does, an end that GNOME Shell's dialog cancels is answered with GIO's cancel.
            bus.signal_subscribe(None, ShellDialog.INTERFACE, "Canceled", ShellDialog.PATH, None,
                                 Gio.DBusSignalFlags.NONE, lambda *_: self._cancel_held())
        owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "RequestName", GLib.Variant("(su)", (self.name, 0)), GLib.VariantType("(u)"),
                              Gio.DBusCallFlags.NONE, PATIENCE * 1000, None)
        return owned.unpack() == (1,)

    def _filter(self, _bus, message, incoming):
        """Introspect is answered here, with the real program's own text, rather than by GDBus."""
        if (incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL
                and message.get_interface() == "org.freedesktop.DBus.Introspectable"
                and message.get_path() == self.path):
            self.do(lambda: self._introspect(message), wait=False)
            return None
        return message

    def _introspect(self, message):
        self.introspected += 1
        if self.hold_introspection:
            self.held_introspections.append(message)
        else:
            self._reply(message)

    def _reply(self, message):
        reply = Gio.DBusMessage.new_method_reply(message)
        reply.set_body(GLib.Variant("(s)", (self.xml,)))
        self.connection.send_message(reply, Gio.DBusSendMessageFlags.NONE)

    def _on_call(self, _connection, _sender, _path, _interface, method, parameters, invocation):
        self.calls.append((method, list(parameters.unpack()), self.running))
        if method == "IsSessionRunning":
            invocation.return_value(GLib.Variant("(b)", (self.running,)))
            return
        if method == "GetState":
            invocation.return_value(GLib.Variant("(u)", (1 if self.running else 0,)))  # idle, or starting
            return
        refused, error = REFUSED_BEFORE_RUNNING.get(self.interface, (set(), None))
        if not self.running and method in refused:
            invocation.return_dbus_error(error, f"{method} is only available during the Running phase")
        elif method in self.held:
            self.waiting.setdefault(method, []).append(invocation)
            if self.dialog:
                self.connection.call("org.gnome.Shell", ShellDialog.PATH, ShellDialog.INTERFACE, "Open",
                                     GLib.Variant("(uuuao)", (2 if method == "Reboot" else 1, 0, 60, [])),
                                     None, Gio.DBusCallFlags.NONE, -1, None, None, None)
        else:
            out = self.info.lookup_method(method).out_args
            signature = "".join(a.signature for a in out)
            invocation.return_value(GLib.Variant(f"({signature})", tuple(self._empty(a.signature) for a in out))
                                    if out else None)

    @staticmethod
    def _empty(signature):
        if signature.startswith("a{"):
            return {}
        return {"b": False, "s": "", "o": "/"}.get(signature, [] if signature.startswith("a") else 0)

    def do(self, action, wait=True):
        """Runs action on the stand-in's own thread; waits for it unless told not to."""
        done = threading.Event()

        def run(*_):
            action()
            done.set()
            return False
        source = GLib.idle_source_new()
        source.set_callback(run)
        source.attach(self.context)
        if wait and not done.wait(PATIENCE):
            raise RuntimeError("the stand-in did not run the action")

    def start_running(self):
        """Its session runs from now on, and it says so."""
        def start():
            self.running = True
            if self.interface == XFCE[2]:
                self.connection.emit_signal(None, self.path, self.interface, "StateChanged",
                                            GLib.Variant("(uu)", (0, 1)))
            else:
                self.connection.emit_signal(None, self.path, self.interface, "SessionRunning", None)
        self.do(start)

    def release_introspection(self):
        def release():
            self.hold_introspection = False
            for message in self.held_introspections:
                self._reply(message)
            self.held_introspections.clear()
        self.do(release)

    def answer(self, method, error=None):
        """Answers the held calls of method: done, or the error (name, message)."""
        def answer():
            for invocation in self.waiting.pop(method, []):
                if error:
                    invocation.return_dbus_error(*error)
                else:
                    invocation.return_value(None)
        self.do(answer)

    def _cancel_held(self):
        for method in list(self.waiting):
            for invocation in self.waiting.pop(method):
                invocation.return_dbus_error(GIO_CANCELLED, "Operation was cancelled")

    def ends(self):
        """[(method, arguments)] of the calls that end the session, without the questions."""
        return [(m, a) for m, a, _ in self.calls if m not in ("IsSessionRunning", "GetState")]

    def go(self):
        """Leaves the bus, as a session manager that ends."""
        self.loop.quit()


class SessionEndTest(BusTestCase):
    def probe(self, *args, timeout=PATIENCE, **env):
        return subprocess.run([PROBE, *map(str, args)], env=self.env(**env), capture_output=True, text=True,
                              timeout=timeout)

    def assert_may_ask_for_a_password(self, bus, method):
        """The call on the wire allows polkit to ask (interactive authorisation) and awaits its reply."""
        seen = wait_for(lambda: bus.calls(method), PATIENCE)
        self.assertTrue(seen, f"no {method} on the bus")
        flags = seen[0][0]
        self.assertTrue(flags & Gio.DBusMessageFlags.ALLOW_INTERACTIVE_AUTHORIZATION, flags)
        self.assertFalse(flags & Gio.DBusMessageFlags.NO_REPLY_EXPECTED, flags)

    def test_each_job_sends_one_request_of_its_kind(self):
        for job, method, args in ((0, "PowerOff", [True]), (-3, "PowerOff", [True]), (2, "Reboot", [True]),
                                  (1, "Terminate", [])):
            with self.subTest(job=job), BusMonitor(os.environ["DBUS_SYSTEM_BUS_ADDRESS"]) as bus:
                self.manager_mock.ClearCalls()
                self.session_mock.ClearCalls()
                result = self.probe(job)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, "done\n")
                self.assertEqual(result.stderr, "")
                self.assertEqual([(m, a) for _, m, a in self.calls()], [(method, args)])
                self.assert_may_ask_for_a_password(bus, method)

    def activatable(self, name, template):
        """name, served by a dbusmock template that the session bus starts on the first call, as a
        desktop's service file has it; nothing owns the name before. Ends what the bus started."""
        service = os.path.join(self.get_services_dir(), name + ".service")
        with open(service, "w") as f:
            # dbusmock 0.38 writes every call to its standard output, which the bus leaves closed.
            f.write(f"[D-BUS Service]\nName={name}\nExec=/bin/sh -c 'exec /usr/bin/python3 -m dbusmock "
                    f"--template {template} >/dev/null'\n")
        self.get_dbus().get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").ReloadConfig(
            dbus_interface="org.freedesktop.DBus")

        def gone():
            os.remove(service)
            bus = self.get_dbus()
            if bus.name_has_owner(name):
                daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                                        "org.freedesktop.DBus")
                os.kill(int(daemon.GetConnectionUnixProcessID(name)), signal.SIGTERM)
                self.assertTrue(wait_for(lambda: not bus.name_has_owner(name), PATIENCE))
        self.addCleanup(gone)

    def stand_in(self, xml, names, **kwargs):
        """A session manager's stand-in on the session bus, gone from it when the test ends."""
        session = SessionBus()
        stand_in = SessionManagerStandIn(session, xml, *names, **kwargs)
        self.addCleanup(lambda: (session.close(), self.assertTrue(
            wait_for(lambda: not self.get_dbus().name_has_owner(names[0]), PATIENCE))))
        return stand_in

    def allow(self, answer):
        """logind's answer to CanPowerOff and CanReboot."""
        for can in ("CanPowerOff", "CanReboot"):
            self.manager_mock.AddMethod("org.freedesktop.login1.Manager", can, "", "s", f'ret = "{answer}"')

    def start_probe(self, *args, **env):
        """A probe that is ended with the test (or its cleanups' round) if it still runs then."""
        probe = subprocess.Popen([PROBE, *map(str, args)], env=self.env(**env), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: probe.poll() is None and (probe.kill(), probe.communicate()))
        return probe

    def finished(self, probe):
        """(stdout, stderr) of a probe that ends by itself."""
        try:
            return probe.communicate(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            probe.kill()
            return probe.communicate()

    def test_each_job_goes_to_the_desktop_session_manager_that_runs(self):
        logind = {0: ("PowerOff", [True]), 2: ("Reboot", [True])}
        # The real program each stand-in is, by its introspection; the name that tells it runs (owned), and
        # where the calls go when another name serves them (activatable only); {job: (method, arguments)}:
        # a job missing goes to logind; the calls answered only at the end of the session.
        desktops = (
            ("mate-session 1.26", fixture("mate-session-1.26.xml"), GNOME, None,
             {1: ("Logout", [1]), 0: ("RequestShutdown", []), 2: ("RequestReboot", [])}, ()),
            ("cinnamon-session 5.6", fixture("cinnamon-session-5.6.xml"), GNOME, None,
             {1: ("Logout", [1]), 0: ("RequestShutdown", []), 2: ("RequestReboot", [])}, ()),
            ("gnome-session 43", fixture("gnome-session-43.xml"), GNOME, None,
             {1: ("Logout", [1]), 0: ("Shutdown", []), 2: ("Reboot", [])}, ("Shutdown", "Reboot")),
            ("ksmserver and plasma-shutdown 5.27", fixture("ksmserver-5.27.xml"), PLASMA,
             ("org.kde.Shutdown", "/Shutdown", os.path.join(HERE, "kde_shutdown_mock.py")),
             {1: ("logout", []), 0: ("logoutAndShutdown", []), 2: ("logoutAndReboot", [])}, ()),
            ("xfce4-session 4.18", fixture("xfce4-session-4.18.xml"), XFCE, None,
             {1: ("Logout", [False, False]), 0: ("Shutdown", [False]), 2: ("Restart", [False])}, ()),
            ("lxqt-session", LXQT_XML, LXQT, None, {1: ("logout", [])}, ()),
        )
        for program, xml, names, serves, jobs, held in desktops:
            desktop = self.stand_in(xml, names, held=held)
            if serves:
                self.activatable(serves[0], serves[2])

            def desktop_calls():
                if not serves:
                    found = desktop.ends()
                    desktop.calls.clear()
                    return found
                if not self.get_dbus().name_has_owner(serves[0]):
                    return []  # never started: never called
                mock = dbus.Interface(self.get_dbus().get_object(serves[0], serves[1]), "org.freedesktop.DBus.Mock")
                found = [(str(m), list(a)) for _, m, a in mock.GetCalls()]
                mock.ClearCalls()
                return found

            # logind's answer at the firing: only "yes" lets the desktop close the programs first
            for job, answer in ((1, "no"), (0, "yes"), (2, "yes"), (0, "challenge"), (2, "no")):
                with self.subTest(program, job=job, logind=answer):
                    self.allow(answer)
                    desktop_calls()
                    self.manager_mock.ClearCalls()
                    self.session_mock.ClearCalls()
                    to_desktop = job in jobs and (job == 1 or answer == "yes")
                    address = os.environ["DBUS_SESSION_BUS_ADDRESS" if to_desktop else "DBUS_SYSTEM_BUS_ADDRESS"]
                    with BusMonitor(address) as bus:
                        probe = self.start_probe(job)
                        if to_desktop:
                            method, args = jobs[job]
                            self.assertTrue(wait_for(lambda: bus.calls(method), PATIENCE), f"no {method}")
                            if method in held:
                                desktop.answer(method)  # the session ends
                        out, err = self.finished(probe)
                        self.assertEqual((probe.returncode, out), (0, "done\n"), err)
                        if to_desktop:
                            self.assertEqual(desktop_calls(), [(method, args)])
                            self.assertEqual(self.calls(), [])  # exactly one request
                        else:
                            method, args = logind[job]
                            self.assertEqual(desktop_calls(), [])
                            self.assertEqual([(m, a) for _, m, a in self.calls()], [(method, args)])
                        self.assert_may_ask_for_a_password(bus, method)
                    asked = [str(m) for _, m, _ in self.manager_mock.GetCalls() if str(m).startswith("Can")]
                    self.assertEqual(asked, [] if job == 1 or job not in jobs else
                                     ["CanReboot" if job == 2 else "CanPowerOff"])
            # The dry run names the call and how long the answer is waited for: GNOME's, which comes only
            # at the end of the session, without a bound; any other up to 25 minutes.
            for job in (0, 1, 2):
                with self.subTest(program, dry_run=job):
                    self.allow("yes")
                    desktop_calls()
                    self.manager_mock.ClearCalls()
                    result = self.probe(job, KYD32_DRY_RUN="1")
                    self.assertEqual(result.returncode, 0)
                    method = jobs[job][0] if job in jobs else logind.get(job, ("Terminate",))[0]
                    self.assertIn(f".{method}(", result.stdout)
                    wait = "until the session ends" if method in held else "up to 1500 s"
                    self.assertIn(f" and wait {wait} for the answer", result.stdout)
                    self.assertEqual((desktop_calls(), self.calls()), ([], []))
            self.doCleanups()

    def alive(self, name):
        """Whether the probe that owns name answers from its event loop."""
        try:
            probe = self.get_dbus().get_object(name, "/Probe", introspect=False)
            return bool(probe.Alive(dbus_interface="org.kyd32.Probe", timeout=PATIENCE))
        except dbus.exceptions.DBusException:
            return False

    def logind_ends(self):
        return [(m, a) for _, m, a in self.calls()]

    def test_a_job_due_before_the_session_runs_waits_for_it(self):
        # The real program each stand-in is; the job, and its call once the session runs.
        cases = (
            ("gnome-session 43", "gnome-session-43.xml", GNOME, 2, ("Reboot", [])),
            ("mate-session 1.26", "mate-session-1.26.xml", GNOME, 0, ("RequestShutdown", [])),
            ("cinnamon-session 5.6", "cinnamon-session-5.6.xml", GNOME, 1, ("Logout", [1])),
            ("xfce4-session 4.18", "xfce4-session-4.18.xml", XFCE, 0, ("Shutdown", [False])),
        )
        self.allow("yes")
        for program, xml, names, job, call in cases:
            with self.subTest(program):
                # A row that fails leaves neither its stand-in nor its probe to the next one.
                try:
                    self.a_job_waits_for_the_session(program, fixture(xml), names, job, call)
                finally:
                    self.doCleanups()

    def a_job_waits_for_the_session(self, program, xml, names, job, call):
        method, args = call
        self.manager_mock.ClearCalls()
        desktop = self.stand_in(xml, names, running=False, held=("Shutdown", "Reboot"))
        probe = self.start_probe(job, KYD32_PROBE_NAME="org.kyd32.Probe")
        asked = lambda: [c for c in desktop.calls if c[0] in ("IsSessionRunning", "GetState")]
        self.assertTrue(wait_for(asked, PATIENCE), f"{program} was not asked whether its session runs")
        desktop.do(lambda: None)  # its answer is on its way
        # The probe took the answer in (its loop answers after it), and sent nothing.
        self.assertTrue(wait_for(lambda: self.alive("org.kyd32.Probe"), PATIENCE))
        self.assertEqual((desktop.ends(), self.logind_ends()), ([], []))
        self.assertIsNone(probe.poll())
        desktop.start_running()
        self.assertTrue(wait_for(desktop.ends, PATIENCE), f"no call to {program}")
        if method in desktop.held:
            desktop.answer(method)  # the session ends
        out, err = self.finished(probe)
        self.assertEqual(out, "done\n", err)
        self.assertEqual([(m, a) for m, a, ran in desktop.calls if (m, a) == (method, args) and ran],
                         [(method, args)])
        self.assertEqual(desktop.ends(), [(method, args)])
        self.assertEqual(self.logind_ends(), [])

    def test_a_desktop_that_never_starts_its_session_is_passed_over_after_the_bound(self):
        # The real program waits NotRunningMs (five minutes); the probe two seconds, through the same code.
        self.allow("yes")
        desktop = self.stand_in(fixture("mate-session-1.26.xml"), GNOME, running=False)
        out, err = self.finished(self.start_probe(0, 60000, 2000))
        self.assertEqual(out, "done\n", err)
        self.assertIn("org.gnome.SessionManager did not start its session within 2 s", err)
        self.assertEqual(desktop.ends(), [])
        self.assertEqual(self.logind_ends(), [("PowerOff", [True])])

    def test_the_program_waits_five_minutes_for_a_session_to_start(self):
        # The program's own bound, on a clock that runs a hundred times as fast (the loop's waits too).
        self.allow("yes")
        desktop = self.stand_in(fixture("mate-session-1.26.xml"), GNOME, running=False)
        out, err = self.finished(self.start_probe(0, LD_PRELOAD=FAKETIME_LIB, FAKETIME="+0 x100"))
        self.assertEqual(out, "done\n", err)
        self.assertIn("org.gnome.SessionManager did not start its session within 300 s", err)
        self.assertEqual(desktop.ends(), [])
        self.assertEqual(self.logind_ends(), [("PowerOff", [True])])

    def test_a_session_manager_slow_to_say_what_it_offers_is_waited_for(self):
        self.allow("yes")
        desktop = self.stand_in(fixture("gnome-session-43.xml"), GNOME, held=("Shutdown", "Reboot"),
                                hold_introspection=True)
        # Log-out is the same call on GNOME, MATE and Cinnamon: it needs no introspection.
        out, err = self.finished(self.start_probe(1))
        self.assertEqual(out, "done\n", err)
        self.assertEqual(desktop.ends(), [("Logout", [1])])
        desktop.calls.clear()

        # Longer than D-Bus's default bound (25 s) and any bound of the program's own: the job waits,
        # its loop running, and goes to the session manager once it has answered.
        probe = self.start_probe(2, KYD32_PROBE_NAME="org.kyd32.Probe")
        self.assertTrue(wait_for(lambda: desktop.introspected == 2, PATIENCE))
        asked = time.monotonic()

        def still_waiting():
            self.assertTrue(self.alive("org.kyd32.Probe"))
            self.assertEqual((desktop.ends(), self.logind_ends()), ([], []))
            self.assertIsNone(probe.poll())
            return time.monotonic() - asked > 30
        wait_for(still_waiting, 60, step=1)
        desktop.release_introspection()
        self.assertTrue(wait_for(desktop.ends, PATIENCE))
        desktop.answer("Reboot")
        out, err = self.finished(probe)
        self.assertEqual(out, "done\n", err)
        self.assertEqual((desktop.ends(), self.logind_ends()), ([("Reboot", [])], []))

        # One that never answers: the job waits as long as it runs; when it goes, logind takes the job.
        desktop.calls.clear()
        desktop.hold_introspection = True
        probe = self.start_probe(0, KYD32_PROBE_NAME="org.kyd32.Probe")
        self.assertTrue(wait_for(lambda: desktop.introspected == 3, PATIENCE))
        self.assertTrue(self.alive("org.kyd32.Probe"))
        self.assertEqual((desktop.ends(), self.logind_ends()), ([], []))
        desktop.go()
        out, err = self.finished(probe)
        self.assertEqual(out, "done\n", err)
        self.assertEqual((desktop.ends(), self.logind_ends()), ([], [("PowerOff", [True])]))

    def test_a_gnome_end_is_waited_for_until_gnome_answers(self):
        self.manager_mock.AddMethod("org.freedesktop.login1.Manager", "CanPowerOff", "", "s", 'ret = "yes"')
        # A reboot that logind does not allow goes to logind, which does not answer until the test lets
        # it: the probe that waits for it, with the same short bound, says when that bound has passed.
        self.manager_mock.AddMethod("org.freedesktop.login1.Manager", "CanReboot", "", "s", 'ret = "no"')
        answer_now = os.path.join(self.tmp, "answer-now")
        self.manager_mock.AddMethod("org.freedesktop.login1.Manager", "Reboot", "b", "",
                                    f"import os, time\nwhile not os.path.exists({answer_now!r}): time.sleep(0.05)")
        shell = ShellDialog(SessionBus(), manual=True)
        self.addCleanup(shell.loop.quit)
        desktop = self.stand_in(fixture("gnome-session-43.xml"), GNOME, held=("Shutdown", "Reboot"), dialog=True)
        for who, answer in (("an application", "cancelled by an application"),
                            ("the user in GNOME's dialog", "cancelled"),
                            ("an application, after a Canceled from another than GNOME Shell", "stray")):
            with self.subTest(who):
                desktop.calls.clear()
                probe = self.start_probe(0, 2000)
                self.assertTrue(wait_for(desktop.ends, PATIENCE))
                clock = self.start_probe(2, 2000)
                self.assertEqual(self.finished(clock)[0], "no reply\n")
                with open(answer_now, "w"):
                    pass
                # Past the bound: no answer of its own, no second request.
                self.assertIsNone(probe.poll())
                self.assertEqual(desktop.ends(), [("Shutdown", [])])
                self.assertNotIn("PowerOff", [m for m, _ in self.logind_ends()])
                if answer == "cancelled":
                    self.assertTrue(wait_for(lambda: shell.shown, PATIENCE))
                    self.assertTrue(shell.cancel())
                else:
                    if answer == "stray":
                        answer = "cancelled by an application"
                        stray = SessionBus().bus()
                        stray.emit_signal(None, ShellDialog.PATH, ShellDialog.INTERFACE, "Canceled", None)
                        # Through the bus before the cancel comes.
                        stray.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "GetId", None, None, Gio.DBusCallFlags.NONE, PATIENCE * 1000, None)
                        stray.close_sync(None)
                    desktop.answer("Shutdown", (GIO_CANCELLED, "Operation was cancelled"))
                    # GNOME Shell's dialog is still up, counting: the answer waits until it goes, here
                    # taken off the screen as gnome-session does.
                    self.assertTrue(wait_for(lambda: shell.shown, PATIENCE))
                    self.assertIsNone(probe.poll())
                    bus = SessionBus().bus()
                    bus.call_sync("org.gnome.Shell", ShellDialog.PATH, ShellDialog.INTERFACE, "Close", None, None,
                                  Gio.DBusCallFlags.NONE, PATIENCE * 1000, None)
                    bus.close_sync(None)
                out, err = self.finished(probe)
                self.assertEqual(out, answer + "\n", err)
                self.assertEqual(desktop.ends(), [("Shutdown", [])])
                self.assertNotIn("PowerOff", [m for m, _ in self.logind_ends()])
                os.remove(answer_now)

    def test_failures_are_told_by_kind_and_one_line_on_stderr(self):
        self.manager_mock.AddMethod("org.freedesktop.login1.Manager", "PowerOff", "b", "",
                                    "raise dbus.exceptions.DBusException('Access denied', "
                                    "name='org.freedesktop.DBus.Error.AccessDenied')")
        cases = {
            "access denied": ({}, "AccessDenied", "refused"),
            "no bus": ({"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(self.tmp, "none")}, "failed", "no bus"),
        }
        for name, (env, text, kind) in cases.items():
            with self.subTest(name):
                result = self.probe(0, **env)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, kind + "\n")
                lines = result.stderr.strip().splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn(text, lines[0])

    def test_a_service_that_never_answers_is_waited_for_the_requests_own_bound(self):
        # logind answers nothing until the test lets it. The program waits 25 minutes (the dry run says so);
        # the probes wait what they are told, through the same code: the shorter bound, asked later,
        # runs out first, and the longer one still waits then.
        answer_now = os.path.join(self.tmp, "answer-now")
        for method in ("PowerOff", "Reboot"):
            self.manager_mock.AddMethod("org.freedesktop.login1.Manager", method, "b", "",
                                        f"import os, time\nwhile not os.path.exists({answer_now!r}): time.sleep(0.05)")
        longer = self.start_probe(0, 60000)
        self.assertTrue(wait_for(lambda: self.logged("PowerOff"), PATIENCE))
        out, err = self.finished(self.start_probe(2, 2000))
        self.assertEqual(out, "no reply\n")
        self.assertIn("NoReply", err)
        self.assertIsNone(longer.poll())
        with open(answer_now, "w"):
            pass
        self.assertEqual(self.finished(longer)[0], "done\n")

    def test_a_service_that_goes_away_while_the_call_is_pending_is_no_reply(self):
        self.manager_mock.AddMethod("org.freedesktop.login1.Manager", "Reboot", "b", "",
                                    "import time; time.sleep(3600)")
        probe = subprocess.Popen([PROBE, "2"], env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True)
        try:
            self.assertTrue(wait_for(lambda: self.logged("Reboot"), PATIENCE))
            self.logind_proc.kill()
            self.logind_proc.wait()
            out, err = probe.communicate(timeout=PATIENCE)
        finally:
            if probe.poll() is None:
                probe.kill()
                probe.wait()
        self.assertEqual(out, "no reply\n")
        self.assertIn("NoReply", err)

    def test_permission_is_asked_of_logind_for_power_off_and_reboot_only(self):
        none = "unix:path=" + os.path.join(self.tmp, "none")
        cases = (
            # job, logind's answer, what the check says, the question asked, environment
            (0, "yes", "allowed", "CanPowerOff", {}),
            (0, "no", "not allowed", "CanPowerOff", {}),
            (0, "na", "not allowed", "CanPowerOff", {}),
            (0, "challenge", "needs password", "CanPowerOff", {}),
            (2, "challenge", "needs password", "CanReboot", {}),
            (2, "no", "not allowed", None, {"DBUS_SYSTEM_BUS_ADDRESS": none}),
            (1, "no", "allowed", None, {}),  # ending one's own session needs no permission
            (0, "no", "allowed", None, {"KYD32_DRY_RUN": "1"}),
        )
        for job, answer, verdict, method, env in cases:
            with self.subTest(job=job, answer=answer, env=env):
                for can in ("CanPowerOff", "CanReboot"):
                    self.manager_mock.AddMethod("org.freedesktop.login1.Manager", can, "", "s", f'ret = "{answer}"')
                self.manager_mock.ClearCalls()
                result = self.probe("check", job, **env)
                self.assertEqual(result.stdout, verdict + "\n", result.stderr)
                asked = [str(m) for _, m, _ in self.manager_mock.GetCalls() if str(m).startswith("Can")]
                self.assertEqual(asked, [method] if method and not env else [])

    def test_dry_run_names_the_request_and_sends_nothing(self):
        result = self.probe(2, KYD32_DRY_RUN="1")
        self.assertEqual(result.returncode, 0)
        self.assertIn("Reboot(true)", result.stdout)
        self.assertEqual(self.calls(), [])


if __name__ == "__main__":
    main()
