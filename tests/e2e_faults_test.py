"""Fault cases of the real binary: a missing or unhelpful logind, signals, crowds of starts, odd
arguments and odd places for the lock. Across all of them a job that fires sends exactly one
request, and a job that does not fire sends none."""
import os
import signal
import stat
import time

from harness import FIRST_TICK, PATIENCE, REPLY_TIMEOUT, DesktopTestCase, main, wait_for

MAIN = "Выход из Win-95"


class FaultTest(DesktopTestCase):
    def restored(self, proc):
        """The main window back on the screen (not iconic) while the program runs."""
        shown = lambda: [w for w in self.windows(MAIN, pid=proc.pid) if not self.iconic(w) and self.mapped(w)]
        return wait_for(shown, PATIENCE)

    def hidden(self, proc, name):
        """No window of the program titled name is on the screen or in the taskbar."""
        states = lambda: [self.prop(w, "WM_STATE") for w in self.search(name, proc.pid)]
        return wait_for(lambda: not any("Normal" in s or "Iconic" in s for s in states()), PATIENCE)

    def test_no_system_bus_at_all(self):
        proc = self.start("job=reboot", "typedt=2", "q=false",
                          DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(self.tmp, "none"))
        # Armed: nothing can say yes, so the job is not allowed; fired: it failed.
        self.window("Warning", pid=proc.pid, timeout=PATIENCE)
        self.window("Error", pid=proc.pid, timeout=PATIENCE)
        self.assertTrue(self.restored(proc))
        self.assertIsNone(proc.poll())
        proc.terminate()
        code, _, err = self.exits(proc, PATIENCE)
        self.assertEqual(code, 0)
        lines = err.strip().splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertIn("Reboot", lines[0])

    def test_failed_request_brings_the_window_back_and_start_arms_the_job_again(self):
        none = "unix:path=" + os.path.join(self.tmp, "none")
        cases = (
            # name, keys, method, what the test does to logind, environment
            ("access denied", "exit", "PowerOff", "deny", {}),
            ("no reply", "reboot", "Reboot", "hang", {}),
            ("no bus", "logon", "Terminate", None, {"DBUS_SYSTEM_BUS_ADDRESS": none}),
        )
        for name, job, method, logind, env in cases:
            with self.subTest(name):
                self.kill_started()  # a failed case's copy would hold the lock against the next
                if logind == "deny":
                    self.manager_mock.AddMethod("org.freedesktop.login1.Manager", method, "b", "",
                                                "raise dbus.exceptions.DBusException('Access denied', "
                                                "name='org.freedesktop.DBus.Error.AccessDenied')")
                if logind == "hang":
                    self.manager_mock.AddMethod("org.freedesktop.login1.Manager", method, "b", "",
                                                "import time; time.sleep(3600)")
                proc = self.start("job=" + job, "typedt=2", "q=false", **env)
                if logind == "hang":
                    # The program waits far longer than a test may; a logind that goes away while
                    # the call is pending gets the same answer from the bus at once.
                    self.assertTrue(wait_for(lambda: self.logged(method), PATIENCE))
                    self.assertTrue(self.hidden(proc, "^ReBoot "))  # out of sight while it waits
                    self.logind_proc.kill()
                    self.logind_proc.wait()
                    self.start_logind()
                self.window("Error", pid=proc.pid, timeout=PATIENCE)
                self.screenshot("request-failed-" + name.replace(" ", "-"))
                self.assertTrue(self.restored(proc))
                self.assertIsNone(proc.poll())
                if logind:
                    self.assertEqual(self.logged(method), 1)

                self.press("Error", "Return", pid=proc.pid, timeout=PATIENCE)
                self.assertTrue(wait_for(lambda: not self.windows("Error", pid=proc.pid), PATIENCE))
                self.press(MAIN, "space", pid=proc.pid, timeout=PATIENCE)  # Start has the focus
                if logind == "hang":
                    # The new logind answers: the second firing ends the program as usual.
                    self.assertEqual(self.exits(proc, PATIENCE)[0], 0)
                    self.assertEqual(self.logged(method), 2)
                    continue
                self.window("Error", pid=proc.pid, timeout=PATIENCE)
                self.assertIsNone(proc.poll())
                if logind:
                    self.assertEqual(self.logged(method), 2)  # one per firing
                proc.terminate()
                code, _, err = self.exits(proc, PATIENCE)
                self.assertEqual(code, 0)
                self.assertEqual(len(err.strip().splitlines()), 2, err)

    def test_signals_while_a_box_is_open(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(sig=sig):
                proc = self.start("job=exit", "typedt=2")  # asks before acting
                self.window("Confirm", pid=proc.pid)
                proc.send_signal(sig)
                self.assertEqual(self.exits(proc, PATIENCE)[0], 0)
        self.assertEqual(self.calls(), [])

    def test_twenty_starts_at_the_same_moment(self):
        procs = [self.start() for _ in range(20)]
        boxes = lambda: [p for p in procs if self.windows("kyd32", pid=p.pid)]
        self.assertTrue(wait_for(lambda: len(boxes()) == 19, 2 * PATIENCE), len(boxes()))
        running = [p for p in procs if self.windows(MAIN, pid=p.pid)]
        self.assertEqual(len(running), 1)
        for p in boxes():
            self.press("kyd32", "Return", pid=p.pid)
        for p in procs:
            if p is not running[0]:
                self.assertEqual(self.exits(p, PATIENCE)[0], 0)
        self.assertIsNone(running[0].poll())

    def test_huge_and_broken_arguments(self):
        proc = self.start("DT=" + "9" * 100_000, b"job=\xff\xfe\x80", b"typedt=\xc3", "q=\u0416")
        self.window(MAIN, pid=proc.pid)  # no complete job: a normal start
        self.assertIsNone(proc.poll())
        proc.terminate()
        self.assertEqual(self.exits(proc, PATIENCE)[0], 0)

    def test_one_copy_per_user_whatever_the_environment_says(self):
        # The lock's places follow from the user alone: the first copy from a desktop (runtime
        # folder set), the others as from a terminal or a scheduler without it, one with its own TMPDIR.
        runtime = os.path.join(self.tmp, "run", "user", str(os.getuid()))
        os.makedirs(runtime, 0o700)
        other_tmp = os.path.join(self.tmp, "other")
        os.mkdir(other_tmp, 0o700)
        first = self.start("job=exit", "typedt=2", XDG_RUNTIME_DIR=runtime)  # asks before acting
        self.window("Confirm", pid=first.pid)
        lock_dir = os.path.join(self.tmp, "tmp", "kyd32-%d" % os.getuid())
        self.assertEqual(stat.S_IMODE(os.lstat(lock_dir).st_mode), 0o700)
        for lock in (os.path.join(lock_dir, "kyd32.lock"), os.path.join(runtime, "kyd32.lock")):
            self.assertEqual(stat.S_IMODE(os.lstat(lock).st_mode), 0o600)
        for name, env in (("no runtime folder", {"XDG_RUNTIME_DIR": None}),
                          ("another TMPDIR", {"XDG_RUNTIME_DIR": None, "TMPDIR": other_tmp})):
            with self.subTest(name):
                copy = self.start("job=exit", "typedt=2", "q=false", **env)
                self.window("kyd32", pid=copy.pid)
                self.press("kyd32", "Return", pid=copy.pid)
                self.assertEqual(self.exits(copy, PATIENCE)[0], 0)
        self.assertEqual(self.calls(), [])
        self.confirm_ready(first.pid)
        self.press("Confirm", "Return", pid=first.pid)
        self.assertEqual(self.exits(first, PATIENCE)[0], 0)
        self.assertEqual([m for _, m, _ in self.calls()], ["PowerOff"])

    def test_planted_link_at_the_lock_path_is_not_followed(self):
        lock_dir = os.path.join(self.tmp, "tmp", "kyd32-%d" % os.getuid())
        os.makedirs(lock_dir, 0o700)
        target = os.path.join(self.tmp, "victim")
        os.symlink(target, os.path.join(lock_dir, "kyd32.lock"))
        proc = self.start()
        self.window(MAIN, pid=proc.pid)
        self.assertFalse(os.path.exists(target))

    def test_no_usable_display_ends_with_one_line(self):
        # none named, or one with no server; a Wayland display with no compositor is named too
        for display, wayland, named in ((None, None, "DISPLAY"), (":65000", None, '":65000"'),
                                        (None, "kyd32-none", '"kyd32-none"')):
            with self.subTest(display=display, wayland=wayland):
                proc = self.start("job=exit", "typedt=2", "q=false", DISPLAY=display, WAYLAND_DISPLAY=wayland)
                code, out, err = self.exits(proc, PATIENCE)
                self.assertEqual(code, 1)  # not Qt's abort, no core dump
                self.assertEqual(out, "")
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(named, err)
        self.assertEqual(self.calls(), [])

    def test_log_out_without_a_session_bus_starts_no_bus_of_its_own(self):
        # What kyd32 starts carries its environment, this test's lock folder included.
        marker = ("KYD32_LOCK_DIR=" + self.tmp).encode()

        def daemons():
            found = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{pid}/comm") as comm:
                        name = comm.read().strip()
                    with open(f"/proc/{pid}/environ", "rb") as environ:
                        mine = marker in environ.read().split(b"\0")
                except OSError:
                    continue
                if mine and name in ("dbus-daemon", "dbus-launch"):
                    found.append((pid, name))
            return found

        self.assertEqual(daemons(), [])
        proc = self.start("job=logon", "typedt=2", "q=false", DBUS_SESSION_BUS_ADDRESS=None)
        code, _, err = self.exits(proc, PATIENCE)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual([m for _, m, _ in self.calls()], ["Terminate"])  # straight to logind
        self.assertEqual(daemons(), [])

    def test_dt_value_that_does_not_fit_is_refused_and_the_window_opens_idle(self):
        # Cut to the field's 32,767 characters it would read as 0 minutes and fire at once.
        proc = self.start("job=exit", "typedt=1", "q=false", "dt=" + "0" * 40_000 + "5")
        self.window("Error", pid=proc.pid)
        self.assertEqual(self.calls(), [])
        self.press("Error", "Return", pid=proc.pid)
        self.assertFalse(self.iconic(self.window(MAIN, pid=proc.pid)))
        self.assertEqual(self.calls(), [])

    def test_clock_job_for_midnight_set_late_in_the_day_fires_at_once(self):
        # A clock time means today, and today's 00:00 has passed: the first tick fires it, not the
        # coming midnight, a minute after the start.
        proc = self.start("job=exit", "typedt=0", "dt=00:00", "q=false", fake_time="2026-12-14 23:59:00")
        up = self.up(proc, "Exit 00:00")
        calls = wait_for(self.calls, PATIENCE) or []
        self.assertEqual([m for _, m, _ in calls], ["PowerOff"])
        self.assertLess(self.fake_call_time(proc, "PowerOff"), self.epoch("2026-12-15 00:00:00"))
        if up is not None:  # else it fired before its window could be seen
            self.assertLess(self.call_time("PowerOff") - up, FIRST_TICK)
        self.assertEqual(self.exits(proc, PATIENCE)[0], 0)
        self.assertEqual(len(self.calls()), 1)


if __name__ == "__main__":
    main()
