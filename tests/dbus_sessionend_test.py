"""The real session-end requester against logind mocked on a private system bus."""
import os
import signal
import subprocess
import dbus
import dbusmock

from gi.repository import Gio

from harness import BIN_DIR, PATIENCE, REPLY_TIMEOUT, BusMonitor, BusTestCase, main, wait_for

PROBE = os.path.join(BIN_DIR, "tests", "sessionend_probe")
HERE = os.path.dirname(os.path.abspath(__file__))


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
            f.write(f"[D-BUS Service]\nName={name}\nExec=/usr/bin/python3 -m dbusmock --template {template}\n")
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

    def test_each_job_goes_to_the_desktop_session_manager_that_runs(self):
        logind = {0: ("PowerOff", [True]), 2: ("Reboot", [True])}
        gnome = ("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager")
        # The real program each stand-in mirrors, as its introspection shows it; the name that tells
        # it runs (owned, with what else its interface offers), and where the calls go when another name serves them (activatable only);
        # {job: (method, signature, arguments)}: a job missing goes to logind.
        desktops = (
            ("mate-session 1.26", gnome, ["Shutdown"], None,
             {1: ("Logout", "u", [1]), 0: ("RequestShutdown", "", []), 2: ("RequestReboot", "", [])}),
            ("cinnamon-session 5.6", gnome, ["Shutdown", "Reboot"], None,
             {1: ("Logout", "u", [1]), 0: ("RequestShutdown", "", []), 2: ("RequestReboot", "", [])}),
            ("gnome-session 43", gnome, [], None,
             {1: ("Logout", "u", [1]), 0: ("Shutdown", "", []), 2: ("Reboot", "", [])}),
            ("ksmserver and plasma-shutdown 5.27", ("org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface"),
             ["closeSession"], ("org.kde.Shutdown", "/Shutdown", os.path.join(HERE, "kde_shutdown_mock.py")),
             {1: ("logout", "", []), 0: ("logoutAndShutdown", "", []), 2: ("logoutAndReboot", "", [])}),
            ("xfce4-session 4.18", ("org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager"),
             [], None,
             {1: ("Logout", "bb", [False, False]), 0: ("Shutdown", "b", [False]), 2: ("Restart", "b", [False])}),
            ("lxqt-session", ("org.lxqt.session", "/LXQtSession", "org.lxqt.session"), [], None,
             {1: ("logout", "", [])}),
        )
        for program, (name, path, interface), offered, serves, jobs in desktops:
            desktop = self.spawn_server(name, path, interface, stdout=subprocess.DEVNULL)
            try:
                runs = dbus.Interface(self.get_dbus().get_object(name, path), dbusmock.MOCK_IFACE)
                for method in offered:
                    runs.AddMethod("", method, "", "", "")
                if serves:
                    self.activatable(serves[0], serves[2])
                else:
                    for method, signature, _ in jobs.values():
                        runs.AddMethod("", method, signature, "", "")

                def desktop_calls():
                    if not serves:
                        return [(str(m), list(a)) for _, m, a in runs.GetCalls() if str(m) not in offered]
                    if not self.get_dbus().name_has_owner(serves[0]):
                        return []  # never started: never called
                    mock = dbus.Interface(self.get_dbus().get_object(serves[0], serves[1]), dbusmock.MOCK_IFACE)
                    found = [(str(m), list(a)) for _, m, a in mock.GetCalls()]
                    mock.ClearCalls()
                    return found

                # logind's answer at the firing: only "yes" lets the desktop close the programs first
                for job, answer in ((1, "no"), (0, "yes"), (2, "yes"), (0, "challenge"), (2, "no")):
                    with self.subTest(program, job=job, logind=answer):
                        for can in ("CanPowerOff", "CanReboot"):
                            self.manager_mock.AddMethod("org.freedesktop.login1.Manager", can, "", "s",
                                                        f'ret = "{answer}"')
                        runs.ClearCalls()
                        self.manager_mock.ClearCalls()
                        self.session_mock.ClearCalls()
                        to_desktop = job in jobs and (job == 1 or answer == "yes")
                        address = os.environ["DBUS_SESSION_BUS_ADDRESS" if to_desktop else "DBUS_SYSTEM_BUS_ADDRESS"]
                        with BusMonitor(address) as bus:
                            result = self.probe(job)
                            self.assertEqual((result.returncode, result.stdout), (0, "done\n"), result.stderr)
                            if to_desktop:
                                method, _, args = jobs[job]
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
                with self.subTest(program, dry_run=True):
                    self.manager_mock.AddMethod("org.freedesktop.login1.Manager", "CanPowerOff", "", "s", 'ret = "yes"')
                    desktop_calls()
                    self.manager_mock.ClearCalls()
                    result = self.probe(0, KYD32_DRY_RUN="1")
                    self.assertEqual(result.returncode, 0)
                    method = jobs[0][0] if 0 in jobs else "PowerOff"
                    self.assertIn(f".{method}(", result.stdout)
                    self.assertEqual((desktop_calls(), self.calls()), ([], []))
            finally:
                desktop.terminate()
                desktop.wait()
                self.doCleanups()
            # Gone from the bus before the next desktop comes.
            self.assertTrue(wait_for(lambda: not self.get_dbus().name_has_owner(name), PATIENCE))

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

    def test_a_service_that_never_answers_is_waited_for_a_bounded_time(self):
        self.manager_mock.AddMethod("org.freedesktop.login1.Manager", "Reboot", "b", "",
                                    "import time; time.sleep(3600)")
        result = self.probe(2, 2000, timeout=2 * PATIENCE)  # the program waits 25 minutes; the probe less
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, "no reply\n")
        self.assertIn("NoReply", result.stderr)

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
