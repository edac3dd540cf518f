"""The real binary under Xvfb + openbox: one instance, signals, and the plain start."""
import os
import signal
import time

from harness import DesktopTestCase, main, wait_for

MAIN = "Выход из Win-95"


class StartupTest(DesktopTestCase):
    def test_plain_start_shows_the_window_centred_and_named(self):
        proc = self.start()
        window = self.window(MAIN, pid=proc.pid)
        self.assertTrue(wait_for(lambda: self.mapped(window), 5))
        self.assertIn('"Exit from Win-95"', self.prop(window, "_NET_WM_ICON_NAME"))
        self.assertIn("Width: 524", self.x(["xwininfo", "-id", window]))
        self.assertIn("Height: 237", self.x(["xwininfo", "-id", window]))
        # The frame is centred on the 1024 x 768 screen.
        centred = lambda: (lambda g: abs(g[0] + g[2] / 2 - 512) <= 1 and abs(g[1] + g[3] / 2 - 384) <= 1)(
            self.frame_geometry(window))
        self.assertTrue(wait_for(centred, 2), self.frame_geometry(window))
        self.screenshot("main-window")

    def test_second_start_shows_the_message_and_leaves_the_first_alone(self):
        first = self.start()
        self.window(MAIN, pid=first.pid)
        second = self.start("job=reboot", "typedt=2", "q=false")
        self.window("kyd32", pid=second.pid)
        self.assertEqual(self.windows(MAIN, pid=second.pid), [])
        self.press("kyd32", "Return", pid=second.pid)
        code, _, _ = self.exits(second, 10)
        self.assertEqual(code, 0)
        self.assertIsNone(first.poll())
        self.assertEqual(self.calls(), [])

    def test_signals_end_it_at_once_with_0(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(sig=sig):
                proc = self.start("job=exit", "typedt=1", "dt=30")  # armed, asks before acting
                self.window("Exit .*", pid=proc.pid)
                proc.send_signal(sig)
                code, _, _ = self.exits(proc, 2)
                self.assertEqual(code, 0)
        self.assertEqual(self.calls(), [])

    def test_signal_while_a_box_is_open(self):
        proc = self.start("job=exit", "typedt=0", "dt=abc")
        self.window("Exit from Win-95", pid=proc.pid)  # the conversion error's box
        proc.send_signal(signal.SIGTERM)
        code, _, _ = self.exits(proc, 2)
        self.assertEqual(code, 0)

    def test_killed_instance_leaves_no_stale_lock(self):
        first = self.start()
        self.window(MAIN, pid=first.pid)
        first.kill()
        first.wait()
        second = self.start()
        self.window(MAIN, pid=second.pid)
        self.assertIsNone(second.poll())


if __name__ == "__main__":
    main()
