"""The moment of firing, end to end: the real binary under a fake clock that the test moves through a
file (the monotonic clock stays real), a notification server mocked on the private session bus,
logind mocked on the private system bus."""
import os
import re
import time

import dbus

from harness import FAKETIME_LIB, FIRST_TICK, NOTIFY, PATIENCE, DesktopTestCase, main, wait_for

STOP_OR_LATER = ["stop", "Стоп", "later", "+10 минут"]


class FiringTest(DesktopTestCase):
    def notices(self, count, timeout=PATIENCE):
        """The Notify calls [(summary, actions)], once there are count of them."""
        calls = wait_for(lambda: [c for _, m, c in self.notify_mock.GetCalls() if m == "Notify"][count - 1:], timeout)
        self.assertTrue(calls, f"fewer than {count} Notify calls")
        calls = [c for _, m, c in self.notify_mock.GetCalls() if m == "Notify"]
        self.assertEqual(len(calls), count, calls)
        return [(str(c[3]), [str(a) for a in c[5]]) for c in calls]

    def notify_time(self, index):
        """When the mock got its index-th Notify call (real clock)."""
        with open(self.notify_log) as log:
            stamps = [float(line.split()[0]) for line in log if line.split()[1:2] == ["Notify"]]
        return stamps[index]

    def start_on_clock(self, moment, *keys):
        """Starts kyd32 with its wall clock read from a file, put at moment; returns (proc, file, offset of
        the clock from the real one)."""
        clock = os.path.join(self.tmp, "faketime")
        offset = self.set_clock(clock, moment)
        proc = self.start(*keys, LD_PRELOAD=FAKETIME_LIB, FAKETIME_TIMESTAMP_FILE=clock, FAKETIME_NO_CACHE="1",
                          FAKETIME_DONT_FAKE_MONOTONIC="1")
        return proc, clock, offset

    def restore(self, proc, title):
        """The main window, brought up from its minimised start, once it shows its clock ticking."""
        window = self.window(title, pid=proc.pid)
        self.x(["xdotool", "windowactivate", "--sync", window])
        self.assertTrue(wait_for(lambda: self.mapped(window) and not self.iconic(window), PATIENCE))
        self.wait_for_ticks(window, 2)
        return window

    def test_job_due_by_a_jump_of_the_clock_warns_and_fires_a_minute_later(self):
        self.start_notification_server()
        proc, clock, _ = self.start_on_clock("2026-12-14 16:50:00", "job=exit", "typedt=0", "dt=17:00", "q=false")
        self.restore(proc, "Exit 17:00")  # ticks ran before the jump
        offset = self.set_clock(clock, "2026-12-14 17:20:58")
        [(summary, actions)] = self.notices(1)
        self.assertEqual(actions, STOP_OR_LATER)
        held = re.fullmatch("Выход из Windows в (17:2[23]:00)", summary)
        self.assertTrue(held, summary)
        self.assertEqual(self.calls(), [])
        warned = self.notify_time(0) + offset
        due = self.epoch("2026-12-14 " + held.group(1))
        # A minute at least from the tick that warned; the mock logs the notice up to a tick later.
        self.assertGreater(due - warned, 60 - FIRST_TICK)

        calls = wait_for(self.calls, 120 + PATIENCE)
        self.assertEqual([m for _, m, _ in (calls or [])], ["PowerOff"])
        self.assertGreaterEqual(self.call_time("PowerOff") + offset, due)
        self.assertEqual(self.exits(proc, PATIENCE)[0], 0)

    def test_ten_minutes_more_moves_the_job_and_its_caption(self):
        self.start_notification_server()
        proc, clock, _ = self.start_on_clock("2026-12-14 16:59:30", "job=exit", "typedt=0", "dt=17:00", "q=false")
        window = self.restore(proc, "Exit 17:00")
        self.assertEqual(self.notices(1), [("Выход из Windows в 17:00", STOP_OR_LATER)])
        self.notify_mock.EmitSignal(NOTIFY, "ActionInvoked", "us", [dbus.UInt32(1), "later"])
        caption = lambda: self.prop(window, "_NET_WM_ICON_NAME")
        self.assertTrue(wait_for(lambda: '"Exit 17:10:00"' in caption(), PATIENCE), caption())

        # Past the old minute on the program's clock, and a few ticks more: no request.
        offset = self.set_clock(clock, "2026-12-14 17:00:00")
        self.assertTrue(wait_for(lambda: time.time() + offset > self.epoch("2026-12-14 17:00:03"), 60))
        self.wait_for_ticks(window, 2)
        self.assertIsNone(proc.poll())
        self.assertEqual(self.calls(), [])

        offset = self.set_clock(clock, "2026-12-14 17:09:58")
        self.assertEqual(self.notices(2)[1], ("Выход из Windows в 17:10:00", STOP_OR_LATER))
        calls = wait_for(self.calls, PATIENCE)
        self.assertEqual([m for _, m, _ in (calls or [])], ["PowerOff"])
        self.assertGreaterEqual(self.call_time("PowerOff") + offset, self.epoch("2026-12-14 17:10:00"))
        self.assertEqual(self.exits(proc, PATIENCE)[0], 0)

    def test_return_at_once_changes_nothing_and_after_the_first_second_confirms(self):
        # The box's first second starts when it is painted: after the start of the last look that did
        # not find it, or after the launch.
        absent = time.monotonic()
        proc = self.start("job=exit", "typedt=2")
        end = absent + PATIENCE
        while True:
            looking = time.monotonic()
            found = self.windows("Confirm", proc.pid)
            if found:
                break
            self.assertLess(looking, end, "no Confirm box")
            absent = looking
        box = found[0]
        self.x(["xdotool", "key", "--window", box, "Return"])
        sent = time.monotonic()
        if sent - absent > 0.8:
            self.skipTest(f"the Return went {sent - absent:.2f} s after the box could have come: too late to tell")

        self.assertTrue(wait_for(lambda: self.buttons(box) == "ready", PATIENCE), "the buttons stay disabled")
        self.assertEqual(self.windows("Confirm", proc.pid), [box])
        self.assertEqual(self.calls(), [])
        self.assertIsNone(proc.poll())

        self.press("Confirm", "Return", pid=proc.pid)
        calls = wait_for(self.calls, PATIENCE)
        self.assertEqual([m for _, m, _ in (calls or [])], ["PowerOff"])
        self.assertEqual(self.exits(proc, PATIENCE)[0], 0)


if __name__ == "__main__":
    main()
