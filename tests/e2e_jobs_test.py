"""Jobs from the command line, end to end: the real binary, a fake clock (faketime), logind mocked."""
import time

from harness import DesktopTestCase, main, wait_for

MAIN = "Выход из Win-95"


class CommandLineJobTest(DesktopTestCase):
    def first_call(self, timeout):
        return wait_for(lambda: self.calls(), timeout)

    def test_clock_job_starts_iconic_and_powers_off_in_the_first_second_of_its_minute(self):
        proc = self.start("job=exit", "typedt=0", "dt=17:00", "q=false", fake_time="2026-12-14 16:59:55")
        window = self.window("Exit 17:00", pid=proc.pid)
        self.assertTrue(self.iconic(window))
        self.assertIn('"Exit 17:00"', self.prop(window, "_NET_WM_ICON_NAME"))
        calls = self.first_call(15)
        self.assertEqual([(m, a) for _, m, a in calls], [("PowerOff", [True])])
        # The request comes within the first second of 17:00 on the program's clock.
        late = self.call_time("PowerOff") + proc.offset - self.epoch("2026-12-14 17:00:00")
        self.assertGreaterEqual(late, 0)
        self.assertLess(late, 1.0)
        code, _, err = self.exits(proc, 5)
        self.assertEqual(code, 0, err)
        self.assertEqual(len(self.calls()), 1)

    def test_at_once_reboots_at_the_first_tick(self):
        proc = self.start("job=reboot", "typedt=2", "q=false")
        calls = self.first_call(5)
        self.assertEqual([(m, a) for _, m, a in calls], [("Reboot", [True])])
        self.assertLess(calls[0][0] - proc.started, 3)
        self.assertEqual(self.exits(proc, 5)[0], 0)

    def test_timer_job_names_its_minute(self):
        proc = self.start("job=logon", "typedt=1", "dt=1", fake_time="2026-12-14 10:00:30")
        window = self.window("LogOn 10:01:00", pid=proc.pid)
        self.assertTrue(self.iconic(window))
        self.assertEqual(self.calls(), [])

    def test_confirmation_cancel_leaves_it_running_and_idle(self):
        proc = self.start("job=exit", "typedt=2")
        self.window("Confirm", pid=proc.pid)
        self.screenshot("confirmation")
        self.press("Confirm", "Escape", pid=proc.pid)
        time.sleep(1.5)  # a few ticks: the dropped job must not come back
        self.assertIsNone(proc.poll())
        self.assertEqual(self.windows("Confirm", pid=proc.pid), [])
        self.assertEqual(self.calls(), [])

    def test_confirmation_ok_logs_out_through_logind(self):
        proc = self.start("job=logon", "typedt=2")
        self.press("Confirm", "Return", pid=proc.pid)
        calls = self.first_call(5)
        self.assertEqual([(m, a) for _, m, a in calls], [("Terminate", [])])
        self.assertEqual(self.exits(proc, 5)[0], 0)

    def test_unreadable_clock_text_is_shown_and_the_program_still_starts_minimised(self):
        proc = self.start("job=exit", "typedt=0", "dt=abc")
        self.window("Exit from Win-95", pid=proc.pid)  # the conversion error, captioned with the title
        self.screenshot("conversion-error")
        self.press("Exit from Win-95", "Return", pid=proc.pid)
        iconic = lambda: any(self.iconic(w) for w in self.windows("Exit from Win-95", pid=proc.pid))
        self.assertTrue(wait_for(iconic, 5))
        self.assertIsNone(proc.poll())

    def test_window_manager_close_asks_only_outside_freeze(self):
        frozen = self.start()
        window = self.window(MAIN, pid=frozen.pid)
        self.press(MAIN, "alt+F4", pid=frozen.pid)
        self.assertEqual(self.exits(frozen, 5)[0], 0)

        armed = self.start("job=exit", "typedt=1", "dt=30")
        window = self.window("Exit .*", pid=armed.pid)
        self.x(["xdotool", "windowactivate", "--sync", window])
        self.assertTrue(wait_for(lambda: not self.iconic(window), 5))
        self.press(MAIN, "alt+F4", pid=armed.pid)
        self.window("Confirm", pid=armed.pid)
        self.press("Confirm", "Escape", pid=armed.pid)
        time.sleep(0.5)
        self.assertIsNone(armed.poll())
        self.press(MAIN, "alt+F4", pid=armed.pid)
        self.press("Confirm", "Return", pid=armed.pid)
        self.assertEqual(self.exits(armed, 5)[0], 0)
        self.assertEqual(self.calls(), [])


if __name__ == "__main__":
    main()
