"""Fault cases of the real binary: a missing or unhelpful logind, signals, crowds of starts, odd
arguments and odd places for the lock. Across all of them a job that fires sends exactly one
request, and a job that does not fire sends none."""
import os
import signal
import stat
import time

from harness import DesktopTestCase, main, wait_for

MAIN = "Выход из Win-95"


class FaultTest(DesktopTestCase):
    def restored(self, proc):
        """The main window back on the screen (not iconic) while the program runs."""
        shown = lambda: [w for w in self.windows(MAIN, pid=proc.pid) if not self.iconic(w) and self.mapped(w)]
        return wait_for(shown, 30)

    def hidden(self, proc, name):
        """No window of the program titled name is on the screen or in the taskbar."""
        states = lambda: [self.prop(w, "WM_STATE") for w in self.search(name, proc.pid)]
        return wait_for(lambda: not any("Normal" in s or "Iconic" in s for s in states()), 30)

    def test_no_system_bus_at_all(self):
        proc = self.start("job=reboot", "typedt=2", "q=false",
                          DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(self.tmp, "none"))
        # Armed: nothing can say yes, so the job is not allowed; fired: it failed.
        self.window("Warning", pid=proc.pid, timeout=30)
        self.window("Error", pid=proc.pid, timeout=30)
        self.assertTrue(self.restored(proc))
        self.assertIsNone(proc.poll())
        proc.terminate()
        code, _, err = self.exits(proc, 10)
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
                    self.assertTrue(wait_for(lambda: self.logged(method), 30))
                    self.assertTrue(self.hidden(proc, "^ReBoot "))  # out of sight while it waits
                    self.logind_proc.kill()
                    self.logind_proc.wait()
                    self.start_logind()
                self.window("Error", pid=proc.pid, timeout=30)
                self.screenshot("request-failed-" + name.replace(" ", "-"))
                self.assertTrue(self.restored(proc))
                self.assertIsNone(proc.poll())
                if logind:
                    self.assertEqual(self.logged(method), 1)

                self.press("Error", "Return", pid=proc.pid, timeout=30)
                self.assertTrue(wait_for(lambda: not self.windows("Error", pid=proc.pid), 30))
                self.press(MAIN, "space", pid=proc.pid, timeout=30)  # Start has the focus
                if logind == "hang":
                    # The new logind answers: the second firing ends the program as usual.
                    self.assertEqual(self.exits(proc, 30)[0], 0)
                    self.assertEqual(self.logged(method), 2)
                    continue
                self.window("Error", pid=proc.pid, timeout=30)
                self.assertIsNone(proc.poll())
                if logind:
                    self.assertEqual(self.logged(method), 2)  # one per firing
                proc.terminate()
                code, _, err = self.exits(proc, 10)
                self.assertEqual(code, 0)
                self.assertEqual(len(err.strip().splitlines()), 2, err)

    def test_signals_while_a_box_is_open(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(sig=sig):
                proc = self.start("job=exit", "typedt=2")  # asks before acting
                self.window("Confirm", pid=proc.pid)
                proc.send_signal(sig)
                self.assertEqual(self.exits(proc, 2)[0], 0)
        self.assertEqual(self.calls(), [])

    def test_twenty_starts_at_the_same_moment(self):
        procs = [self.start() for _ in range(20)]
        boxes = lambda: [p for p in procs if self.windows("kyd32", pid=p.pid)]
        self.assertTrue(wait_for(lambda: len(boxes()) == 19, 30), len(boxes()))
        running = [p for p in procs if self.windows(MAIN, pid=p.pid)]
        self.assertEqual(len(running), 1)
        for p in boxes():
            self.press("kyd32", "Return", pid=p.pid)
        for p in procs:
            if p is not running[0]:
                self.assertEqual(self.exits(p, 10)[0], 0)
        self.assertIsNone(running[0].poll())

    def test_huge_and_broken_arguments(self):
        proc = self.start("DT=" + "9" * 100_000, b"job=\xff\xfe\x80", b"typedt=\xc3", "q=\u0416")
        self.window(MAIN, pid=proc.pid)  # no complete job: a normal start
        self.assertIsNone(proc.poll())
        proc.terminate()
        self.assertEqual(self.exits(proc, 5)[0], 0)

    def test_lock_without_a_usable_runtime_directory(self):
        afile = os.path.join(self.tmp, "afile")
        open(afile, "w").close()
        for runtime in (None, afile):
            with self.subTest(runtime=runtime):
                first = self.start(TMPDIR=self.tmp, XDG_RUNTIME_DIR=runtime)
                self.window(MAIN, pid=first.pid)
                lock_dir = os.path.join(self.tmp, "kyd32-%d" % os.getuid())
                self.assertEqual(stat.S_IMODE(os.lstat(lock_dir).st_mode), 0o700)
                self.assertEqual(stat.S_IMODE(os.lstat(os.path.join(lock_dir, "kyd32.lock")).st_mode), 0o600)
                second = self.start(TMPDIR=self.tmp, XDG_RUNTIME_DIR=runtime)
                self.window("kyd32", pid=second.pid)
                second.terminate()
                first.terminate()
                self.exits(second, 5)
                self.exits(first, 5)

    def test_planted_link_at_the_lock_path_is_not_followed(self):
        lock_dir = os.path.join(self.tmp, "kyd32-%d" % os.getuid())
        os.mkdir(lock_dir, 0o700)
        target = os.path.join(self.tmp, "victim")
        os.symlink(target, os.path.join(lock_dir, "kyd32.lock"))
        proc = self.start(TMPDIR=self.tmp, XDG_RUNTIME_DIR=None)
        self.window(MAIN, pid=proc.pid)
        self.assertFalse(os.path.exists(target))

    def test_clock_job_for_midnight_set_late_in_the_day_fires_at_once(self):
        # A clock time means today, and today's 00:00 has passed: the first tick fires it.
        proc = self.start("job=exit", "typedt=0", "dt=00:00", "q=false", fake_time="2026-12-14 23:59:58")
        calls = wait_for(self.calls, 5)
        self.assertEqual([m for _, m, _ in calls], ["PowerOff"])
        self.assertEqual(self.exits(proc, 5)[0], 0)
        self.assertEqual(len(self.calls()), 1)


if __name__ == "__main__":
    main()
