"""The real binary under Xvfb + openbox: one instance, signals, and the plain start."""
import os
import signal
import time

from harness import MORNING, PATIENCE, DesktopTestCase, main, wait_for

MAIN = "Выход из Win-95"


class StartupTest(DesktopTestCase):
    def test_plain_start_shows_the_window_centred_and_named(self):
        proc = self.start()
        window = self.window(MAIN, pid=proc.pid)
        self.assertTrue(wait_for(lambda: self.mapped(window), PATIENCE))
        self.assertIn('"Exit from Win-95"', self.prop(window, "_NET_WM_ICON_NAME"))
        self.assertIn("Width: 524", self.x(["xwininfo", "-id", window]))
        self.assertIn("Height: 237", self.x(["xwininfo", "-id", window]))
        self.assertTrue(wait_for(lambda: self.centred(window), PATIENCE), self.frame_geometry(window))
        self.screenshot("main-window")

    def test_second_start_shows_the_message_and_leaves_the_first_alone(self):
        first = self.start()
        self.window(MAIN, pid=first.pid)
        second = self.start("job=reboot", "typedt=2", "q=false")
        self.window("kyd32", pid=second.pid)
        self.assertEqual(self.windows(MAIN, pid=second.pid), [])
        self.press("kyd32", "Return", pid=second.pid)
        code, _, _ = self.exits(second, PATIENCE)
        self.assertEqual(code, 0)
        self.assertIsNone(first.poll())
        self.assertEqual(self.calls(), [])

    def test_signals_end_it_at_once_with_0(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(sig=sig):
                proc = self.start("job=exit", "typedt=1", "dt=30", fake_time=MORNING)  # armed, asks before acting
                self.window("Exit .*", pid=proc.pid)
                proc.send_signal(sig)
                code, _, _ = self.exits(proc, PATIENCE)
                self.assertEqual(code, 0)
        self.assertEqual(self.calls(), [])

    def test_signal_while_a_box_is_open(self):
        proc = self.start("job=exit", "typedt=0", "dt=abc")
        self.window("Exit from Win-95", pid=proc.pid)  # the conversion error's box
        proc.send_signal(signal.SIGTERM)
        code, _, _ = self.exits(proc, PATIENCE)
        self.assertEqual(code, 0)

    def test_killed_instance_leaves_no_stale_lock(self):
        first = self.start()
        self.window(MAIN, pid=first.pid)
        first.kill()
        first.wait()
        second = self.start()
        self.window(MAIN, pid=second.pid)
        self.assertIsNone(second.poll())



class AboutWindowTest(DesktopTestCase):
    def click_question_mark(self, window):
        # "?" stands at 488, 4 in the button bar, which starts at 1, 202 in the window.
        self.x(["xdotool", "mousemove", "--window", window, "502", "218", "click", "1"])

    def test_about_window_comes_up_in_front_and_a_firing_job_ends_the_program_with_it_open(self):
        proc = self.start("job=exit", "typedt=0", "dt=17:00", "q=false", fake_time="2026-12-14 16:59:15")
        window = self.window("Exit 17:00", pid=proc.pid)
        self.x(["xdotool", "windowactivate", "--sync", window])
        # Restored from the taskbar, it comes up centred.
        self.assertTrue(wait_for(lambda: self.mapped(window) and self.centred(window), PATIENCE))
        self.click_question_mark(window)
        about = self.window("About", pid=proc.pid)
        active = lambda: self.x(["xdotool", "getactivewindow"]).strip() == about
        self.assertTrue(wait_for(active, PATIENCE))
        # Built by this first "?", it still comes up centred, once its frame is known.
        self.assertTrue(wait_for(lambda: self.centred(about), PATIENCE), self.frame_geometry(about))
        self.screenshot("about-window")
        self.assertEqual(self.calls(), [])
        code, _, err = self.exits(proc, 45 + PATIENCE)
        self.assertEqual(code, 0, err)
        self.assertEqual([m for _, m, _ in self.calls()], ["PowerOff"])


if __name__ == "__main__":
    main()
