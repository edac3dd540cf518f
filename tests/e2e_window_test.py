"""The real window under Xvfb + openbox: the keyboard on its buttons, and where its boxes stand."""
import subprocess

from harness import MORNING, DesktopTestCase, main, wait_for

MAIN = "Выход из Win-95"


class KeyboardTest(DesktopTestCase):
    def pixel(self, window, x, y):
        """The colour at x, y inside the window, as '#RRGGBB'."""
        out = self.x(["import", "-window", window, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"])
        return out.split()[-2] if "#" in out else None

    def clock_line(self, window):
        # Inside the clock line (the button bar at 1, 202; the line at 144, 8 in it), off its text.
        return self.pixel(window, 1 + 144 + 2, 202 + 8 + 1)

    def test_enter_presses_the_focused_question_mark_and_nothing_elsewhere(self):
        proc = self.start()  # freeze: the focus starts on the check box
        self.window(MAIN, pid=proc.pid)
        # Enter on the check box presses nothing (a default Close program would end the program);
        # the keys are handled in order, so by the time the About window is up it has been handled.
        self.press(MAIN, "Return", "shift+Tab", "Return", pid=proc.pid)
        about = self.window("About", pid=proc.pid)
        self.assertIsNone(proc.poll())
        # In the About window Enter belongs to the help text; Tab to OK, then Enter hides it.
        self.press("About", "Tab", "Return", pid=proc.pid)
        self.assertTrue(wait_for(lambda: not self.mapped(about), 10))
        self.assertIsNone(proc.poll())

    def test_enter_on_close_program_in_freeze_ends_the_program(self):
        proc = self.start()
        self.window(MAIN, pid=proc.pid)
        self.press(MAIN, "shift+Tab", "shift+Tab", "Return", pid=proc.pid)  # "?", then Close program
        code, _, _ = self.exits(proc, 10)
        self.assertEqual(code, 0)
        self.assertEqual(self.calls(), [])

    def test_enter_on_stop_disarms_the_job(self):
        proc = self.start("job=exit", "typedt=1", "dt=30", fake_time=MORNING)
        window = self.window("Exit .*", pid=proc.pid)
        self.x(["xdotool", "windowactivate", "--sync", window])
        self.assertTrue(wait_for(lambda: self.mapped(window) and self.clock_line(window) == "#FF0000", 10),
                        self.clock_line(window))
        # Armed, the order ends Close program, Stop, "?": two steps back from the check box.
        self.press(MAIN, "shift+Tab", "shift+Tab", "Return", pid=proc.pid)
        self.assertTrue(wait_for(lambda: self.clock_line(window) == "#C0C0C0", 10), self.clock_line(window))
        self.assertIsNone(proc.poll())


class BoxPlacementTest(DesktopTestCase):
    def test_boxes_stand_centred_with_their_frame(self):
        cases = [
            (("job=exit", "typedt=1", "dt=<b>12a"), "Error"),
            (("job=exit", "typedt=2"), "Confirm"),
            (("job=exit", "typedt=0", "dt=abc"), "Exit from Win-95"),
        ]
        for keys, caption in cases:
            with self.subTest(caption=caption):
                proc = self.start(*keys)
                # The minimised main window may carry the same title as the box.
                shown = lambda: [w for w in self.windows(caption, pid=proc.pid) if not self.iconic(w)]
                boxes = wait_for(shown, 20)
                self.assertTrue(boxes, self.desktop_state(proc.pid))
                box = boxes[0]
                centred = wait_for(lambda: self.mapped(box) and self.centred(box), 10)
                place = self.frame_geometry(box)
                proc.kill()
                proc.wait()
                self.assertTrue(centred, place)
        self.assertEqual(self.calls(), [])


if __name__ == "__main__":
    main()
