"""Jobs from the command line, end to end: the real binary, a fake clock (faketime), logind mocked."""
import time

from harness import FIRST_TICK, MORNING, PATIENCE, DesktopTestCase, main, wait_for

MAIN = "Выход из Win-95"


class CommandLineJobTest(DesktopTestCase):
    def first_call(self, timeout=PATIENCE):
        return wait_for(lambda: self.calls(), timeout) or []

    def test_clock_job_starts_iconic_and_powers_off_in_the_first_second_of_its_minute(self):
        # A lead that the sanitized build comes up in on a busy machine, so that the minute's
        # first tick is there to be measured.
        proc = self.start("job=exit", "typedt=0", "dt=17:00", "q=false", fake_time="2026-12-14 16:59:30")
        window = self.window("Exit 17:00", pid=proc.pid)
        up = proc.offset + time.time()
        self.assertTrue(self.iconic(window))
        self.assertIn('"Exit 17:00"', self.prop(window, "_NET_WM_ICON_NAME"))
        calls = self.first_call(30 + PATIENCE)
        self.assertEqual([(m, a) for _, m, a in calls], [("PowerOff", [True])])
        # The request comes at the first tick of 17:00 on the program's clock, or at the first tick
        # after its window came up, if that was later.
        fired = self.fake_call_time(proc, "PowerOff")
        minute = self.epoch("2026-12-14 17:00:00")
        self.assertGreaterEqual(fired, minute)
        self.assertLess(fired - max(minute, up), FIRST_TICK)
        code, _, err = self.exits(proc, PATIENCE)
        self.assertEqual(code, 0, err)
        self.assertEqual(len(self.calls()), 1)

    def test_at_once_reboots_at_the_first_tick(self):
        proc = self.start("job=reboot", "typedt=2", "q=false")
        up = self.up(proc, "ReBoot .*")
        calls = self.first_call()
        self.assertEqual([(m, a) for _, m, a in calls], [("Reboot", [True])])
        if up is not None:  # else it fired before its window could be seen
            self.assertLess(self.call_time("Reboot") - up, FIRST_TICK)
        self.assertEqual(self.exits(proc, PATIENCE)[0], 0)

    def test_timer_job_names_its_minute(self):
        proc = self.start("job=logon", "typedt=1", "dt=1", fake_time="2026-12-14 10:00:00")
        window = self.window("LogOn 10:01:00", pid=proc.pid)
        self.assertTrue(self.iconic(window))
        self.assertEqual(self.calls(), [])

    def test_timer_across_noon_in_a_twelve_hour_locale_waits_for_the_afternoon(self):
        proc = self.start("job=reboot", "typedt=1", "dt=1", "q=false", fake_time="2026-12-14 11:59:00",
                          LC_ALL="en_US.UTF-8")
        window = self.window("ReBoot 12:00:00 PM", pid=proc.pid)
        self.assertTrue(self.iconic(window))
        self.assertEqual(self.calls(), [])
        proc.terminate()
        self.assertEqual(self.exits(proc, PATIENCE)[0], 0)

    def test_confirmation_cancel_leaves_it_running_and_idle(self):
        proc = self.start("job=exit", "typedt=2")
        self.confirm_ready(proc.pid)
        self.screenshot("confirmation")
        self.press("Confirm", "Escape", pid=proc.pid)
        main_window = self.window("Exit .*", pid=proc.pid)
        self.x(["xdotool", "windowactivate", "--sync", main_window])
        self.assertTrue(wait_for(lambda: self.mapped(main_window), PATIENCE))
        self.wait_for_ticks(main_window, 3)  # the dropped job must not come back
        self.assertIsNone(proc.poll())
        self.assertEqual(self.windows("Confirm", pid=proc.pid), [])
        self.assertEqual(self.calls(), [])

    def test_confirmation_ok_logs_out_through_logind(self):
        proc = self.start("job=logon", "typedt=2")
        self.confirm_ready(proc.pid)
        self.press("Confirm", "Return", pid=proc.pid)
        calls = self.first_call()
        self.assertEqual([(m, a) for _, m, a in calls], [("Terminate", [])])
        self.assertEqual(self.exits(proc, PATIENCE)[0], 0)

    def test_unreadable_clock_text_is_shown_and_the_program_still_starts_minimised(self):
        proc = self.start("job=exit", "typedt=0", "dt=abc")
        self.window("Exit from Win-95", pid=proc.pid)  # the conversion error, captioned with the title
        self.screenshot("conversion-error")
        self.press("Exit from Win-95", "Return", pid=proc.pid)
        iconic = lambda: any(self.iconic(w) for w in self.windows("Exit from Win-95", pid=proc.pid))
        self.assertTrue(wait_for(iconic, PATIENCE))
        self.assertIsNone(proc.poll())

    def test_window_manager_close_asks_only_outside_freeze(self):
        frozen = self.start()
        window = self.window(MAIN, pid=frozen.pid)
        self.press(MAIN, "alt+F4", pid=frozen.pid)
        self.assertEqual(self.exits(frozen, PATIENCE)[0], 0)

        armed = self.start("job=exit", "typedt=1", "dt=30", fake_time=MORNING)
        window = self.window("Exit .*", pid=armed.pid)
        self.x(["xdotool", "windowactivate", "--sync", window])
        self.assertTrue(wait_for(lambda: not self.iconic(window), PATIENCE))
        self.press(MAIN, "alt+F4", pid=armed.pid)
        self.window("Confirm", pid=armed.pid)
        self.press("Confirm", "Escape", pid=armed.pid)
        self.assertTrue(wait_for(lambda: not self.windows("Confirm", pid=armed.pid), PATIENCE))
        self.assertIsNone(armed.poll())
        # Still there: the close asks again.
        self.press(MAIN, "alt+F4", pid=armed.pid)
        self.press("Confirm", "Return", pid=armed.pid)
        self.assertEqual(self.exits(armed, PATIENCE)[0], 0)
        self.assertEqual(self.calls(), [])


if __name__ == "__main__":
    main()
