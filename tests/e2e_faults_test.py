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
    def test_no_system_bus_at_all(self):
        proc = self.start("job=reboot", "typedt=2",
                          DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(self.tmp, "none"))
        self.press("Confirm", "Return", pid=proc.pid)
        answered = time.time()
        code, out, err = self.exits(proc, PATIENCE)
        self.assertEqual(code, 0)
        lines = err.strip().splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertIn("Reboot", lines[0])
        # Ends at once, without waiting for a reply that cannot come.
        self.assertLess(time.time() - answered, REPLY_TIMEOUT / 2)

    def test_access_denied(self):
        self.manager_mock.AddMethod("org.freedesktop.login1.Manager", "PowerOff", "b", "",
                                    "raise dbus.exceptions.DBusException('Access denied', "
                                    "name='org.freedesktop.DBus.Error.AccessDenied')")
        proc = self.start("job=exit", "typedt=2", "q=false")
        code, _, err = self.exits(proc, PATIENCE)
        self.assertEqual(code, 0)
        self.assertEqual(len(err.strip().splitlines()), 1, err)
        self.assertIn("AccessDenied", err)
        self.assertEqual([m for _, m, _ in self.calls()], ["PowerOff"])

    def test_logind_that_never_answers(self):
        self.manager_mock.AddMethod("org.freedesktop.login1.Manager", "Reboot", "b", "",
                                    "import time; time.sleep(3600)")
        proc = self.start("job=reboot", "typedt=2", "q=false")
        # The mock is busy in the call: its log says when it came.
        self.assertTrue(wait_for(lambda: self.call_time("Reboot"), PATIENCE))
        # The window goes at once; the process waits a bounded time for the answer.
        self.assertTrue(wait_for(lambda: not self.windows("ReBoot .*", pid=proc.pid), PATIENCE))
        self.assertIsNone(proc.poll())
        code, _, err = self.exits(proc, REPLY_TIMEOUT + PATIENCE)
        self.assertEqual(code, 0)
        self.assertIn("NoReply", err)
        # Measured from the request, which a slow start does not delay.
        self.assertLess(time.time() - self.call_time("Reboot"), REPLY_TIMEOUT + PATIENCE / 4)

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
                self.exits(second, PATIENCE)
                self.exits(first, PATIENCE)

    def test_planted_link_at_the_lock_path_is_not_followed(self):
        lock_dir = os.path.join(self.tmp, "kyd32-%d" % os.getuid())
        os.mkdir(lock_dir, 0o700)
        target = os.path.join(self.tmp, "victim")
        os.symlink(target, os.path.join(lock_dir, "kyd32.lock"))
        proc = self.start(TMPDIR=self.tmp, XDG_RUNTIME_DIR=None)
        self.window(MAIN, pid=proc.pid)
        self.assertFalse(os.path.exists(target))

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
