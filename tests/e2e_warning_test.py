"""The warning a minute before a job fires, end to end: the real binary under a fake clock, a
notification server mocked on the private session bus, logind mocked on the private system bus."""
import os
import signal
import time

import dbus
import dbus.lowlevel

from harness import FAKETIME_LIB, FIRST_TICK, NOTIFY, PATIENCE, DesktopTestCase, main, wait_for

NOTIFY_PATH = "/org/freedesktop/Notifications"
SUMMARY = "Выход из Windows в 17:00"
BODY = ('До выполнения осталось меньше минуты. Чтобы отменить задание, нажмите, пожалуйста, "Стоп". '
        'Чтобы отложить его на 10 минут, нажмите "+10 минут".')
# Where Stop and the clock line stand in the window: the button bar starts at 1, 202.
STOP_BUTTON = ("105", "218")
CLOCK_LINE = "1x1+147+212"


class WarningTest(DesktopTestCase):
    def notify_calls(self, method):
        return [args for _, name, args in self.notify_mock.GetCalls() if name == method]

    def warned(self, timeout=PATIENCE):
        """The one Notify call, once it has come."""
        calls = wait_for(lambda: self.notify_calls("Notify"), timeout)
        self.assertTrue(calls, "no Notify call")
        self.assertEqual(len(calls), 1, calls)
        return calls[0]

    def program_time(self, proc, stamp):
        """A moment seen by a mock, on kyd32's fake clock."""
        return stamp + proc.offset

    def restore(self, proc, title):
        window = self.window(title, timeout=30, pid=proc.pid)
        self.x(["xdotool", "windowactivate", "--sync", window])
        self.assertTrue(wait_for(lambda: self.mapped(window) and not self.iconic(window), PATIENCE))
        return window

    def clock_line_red(self, window):
        pixel = self.x(["import", "-window", window, "-crop", CLOCK_LINE, "-depth", "8", "txt:-"])
        return "#FF0000" in pixel

    def test_warning_comes_in_the_minute_before_with_its_texts_and_stop_withdraws_it(self):
        self.start_notification_server()
        proc = self.start("job=exit", "typedt=0", "dt=17:00", "q=false", fake_time="2026-12-14 16:58:57")
        app, replaces, icon, summary, body, actions, hints, expire = self.warned()
        at = self.program_time(proc, self.call_time("Notify", self.notify_log))
        self.assertGreaterEqual(at, self.epoch("2026-12-14 16:59:00"))
        self.assertLess(at, self.epoch("2026-12-14 17:00:00"))
        self.assertEqual((app, replaces, icon, expire), ("kyd32", 0, "kyd32", 0))
        self.assertEqual((summary, body), (SUMMARY, BODY))
        self.assertEqual(list(actions), ["stop", "Стоп", "later", "+10 минут"])
        self.assertIsInstance(hints["urgency"], dbus.Byte)
        self.assertEqual(hints["urgency"], 2)
        self.assertEqual(hints["desktop-entry"], "kyd32")
        width, height, rowstride, alpha, bits, channels, data = hints["image-data"]
        self.assertEqual((width, height, alpha, bits, channels), (32, 32, True, 8, 4))
        self.assertEqual(len(data), rowstride * height)

        window = self.restore(proc, "Exit 17:00")
        self.assertTrue(wait_for(lambda: self.clock_line_red(window), PATIENCE))
        self.x(["xdotool", "mousemove", "--window", window, *STOP_BUTTON, "click", "1"])
        self.assertTrue(wait_for(lambda: self.notify_calls("CloseNotification"), PATIENCE), "not withdrawn")
        self.assertEqual(self.notify_calls("CloseNotification"), [[1]])
        self.assertTrue(wait_for(lambda: not self.clock_line_red(window), PATIENCE))
        self.assertEqual(self.calls(), [])

    def test_stop_in_the_notice_stops_the_job_and_nothing_fires(self):
        self.start_notification_server()
        proc = self.start("job=exit", "typedt=0", "dt=17:00", "q=false", fake_time="2026-12-14 16:59:30")
        window = self.restore(proc, "Exit 17:00")
        self.warned()
        self.assertTrue(wait_for(lambda: self.clock_line_red(window), PATIENCE))
        self.notify_mock.EmitSignal(NOTIFY, "ActionInvoked", "us", [dbus.UInt32(1), "stop"])
        # The window shows the stopped state, and neither the taskbar nor the title names the job.
        self.assertTrue(wait_for(lambda: not self.clock_line_red(window), PATIENCE))
        self.assertIn('"Exit from Win-95"', self.prop(window, "_NET_WM_ICON_NAME"))
        self.assertNotIn("17:00", self.prop(window, "_NET_WM_NAME"))
        # Past the minute on the program's clock, and a few ticks more: no request.
        wait_for(lambda: self.program_time(proc, time.time()) > self.epoch("2026-12-14 17:00:03"), 60)
        self.assertIsNone(proc.poll())
        self.assertEqual(self.calls(), [])
        self.assertEqual(self.notify_calls("CloseNotification"), [])  # the server took it away itself

    def test_notice_withdrawn_before_its_id_came_is_closed_when_it_comes(self):
        # The server answers two seconds late; Stop is pressed meanwhile.
        self.start_notification_server(Notify=("susssasa{sv}i", "u", "import time; time.sleep(2); ret = 7"))
        proc = self.start("job=exit", "typedt=0", "dt=17:00", "q=false", fake_time="2026-12-14 16:58:55")
        window = self.restore(proc, "Exit 17:00")
        self.assertTrue(wait_for(lambda: self.clock_line_red(window), PATIENCE))
        self.assertTrue(wait_for(lambda: self.call_time("Notify", self.notify_log), PATIENCE), "no Notify call")
        self.x(["xdotool", "mousemove", "--window", window, *STOP_BUTTON, "click", "1"])
        self.assertTrue(wait_for(lambda: self.notify_calls("CloseNotification"), PATIENCE), "not withdrawn")
        self.assertEqual(self.notify_calls("CloseNotification"), [[7]])
        self.assertTrue(wait_for(lambda: not self.clock_line_red(window), PATIENCE))
        self.assertEqual(self.calls(), [])

    def test_actions_of_other_notices_or_senders_are_ignored(self):
        self.start_notification_server()
        proc = self.start("job=exit", "typedt=0", "dt=17:00", "q=false", fake_time="2026-12-14 16:59:30")
        self.warned()
        self.notify_mock.EmitSignal(NOTIFY, "ActionInvoked", "us", [dbus.UInt32(2), "stop"])
        self.notify_mock.EmitSignal(NOTIFY, "ActionInvoked", "us", [dbus.UInt32(1), "default"])
        # The right id and action, but not from the server that was called.
        forged = dbus.lowlevel.SignalMessage(NOTIFY_PATH, NOTIFY, "ActionInvoked")
        forged.append(dbus.UInt32(1), "stop", signature="us")
        bus = self.get_dbus()
        bus.send_message(forged)
        bus.flush()
        calls = wait_for(lambda: self.calls(), PATIENCE)
        self.assertEqual([m for _, m, _ in (calls or [])], ["PowerOff"])
        self.assertEqual(self.exits(proc, PATIENCE)[0], 0)
        self.assertEqual(self.notify_calls("CloseNotification"), [[1]])  # withdrawn at the firing

    def test_closing_the_program_withdraws_the_notice(self):
        self.start_notification_server()
        # Due at 17:01: the warning comes at the first tick of 17:00, a minute before the firing.
        proc = self.start("job=exit", "typedt=0", "dt=17:01", fake_time="2026-12-14 16:59:58")
        self.restore(proc, "Exit 17:01")
        self.warned()
        self.press("Выход из Win-95", "alt+F4", pid=proc.pid)
        self.press("Confirm", "Return", pid=proc.pid)
        self.assertEqual(self.exits(proc, PATIENCE)[0], 0)
        self.assertEqual(self.notify_calls("CloseNotification"), [[1]])
        self.assertEqual(self.calls(), [])

    def test_ending_by_a_signal_withdraws_the_notice_first(self):
        self.start_notification_server()
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(sig.name):
                self.notify_mock.ClearCalls()
                proc = self.start("job=exit", "typedt=0", "dt=17:00", "q=false", fake_time="2026-12-14 16:59:30")
                self.warned()
                proc.send_signal(sig)
                code, out, err = self.exits(proc, PATIENCE)
                self.assertEqual((code, out, err), (0, "", ""))
                # Asked and answered before the program ended: no waiting here.
                self.assertEqual(len(self.notify_calls("CloseNotification")), 1)
                self.assertEqual(self.calls(), [])

    def fires_on_time(self, **env):
        """Starts a job due at 17:00 and checks that it fires in the first seconds of its minute.
        Returns the lines about the warning, and whether a tick surely came in the minute before
        (the window was up by 16:59:57)."""
        # The clock is put ten seconds before the minute only once the window is up: a start slower
        # than that (a busy machine, the sanitizers) would otherwise fire before the window is seen.
        clock = os.path.join(self.tmp, "faketime")
        self.set_clock(clock, "2026-12-14 16:50:00")
        proc = self.start("job=exit", "typedt=0", "dt=17:00", "q=false", LD_PRELOAD=FAKETIME_LIB,
                          FAKETIME_TIMESTAMP_FILE=clock, FAKETIME_NO_CACHE="1", FAKETIME_DONT_FAKE_MONOTONIC="1",
                          **env)
        self.window("Exit 17:00", pid=proc.pid)
        proc.offset = self.set_clock(clock, "2026-12-14 16:59:50")
        up = self.program_time(proc, time.time())
        warned = up < self.epoch("2026-12-14 16:59:57")
        calls = wait_for(lambda: self.calls(), PATIENCE)
        self.assertEqual([m for _, m, _ in (calls or [])], ["PowerOff"])
        fired = self.program_time(proc, self.call_time("PowerOff"))
        self.assertGreaterEqual(fired, self.epoch("2026-12-14 17:00:00"))
        # From the later of the minute's start and the window up: a slow start is not the job's delay.
        self.assertLess(fired - max(up, self.epoch("2026-12-14 17:00:00")), FIRST_TICK)
        code, _, err = self.exits(proc, PATIENCE)
        self.assertEqual(code, 0)
        lines = [line for line in err.splitlines() if line.startswith("kyd32: the warning")]
        self.assertLessEqual(len(lines), 1, err)
        return lines, warned

    def one_line_if_warned(self, lines, warned, says):
        if warned:
            self.assertEqual(len(lines), 1)
            self.assertIn(says, lines[0])

    def test_no_server_at_all(self):
        self.one_line_if_warned(*self.fires_on_time(), "ServiceUnknown")

    def test_no_session_bus(self):
        self.one_line_if_warned(
            *self.fires_on_time(DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.tmp, "none")), "")

    def test_server_that_fails(self):
        self.start_notification_server(Notify=(
            "susssasa{sv}i", "u", "raise dbus.exceptions.DBusException('no', name='org.example.Broken')"))
        self.one_line_if_warned(*self.fires_on_time(), "org.example.Broken")

    def test_server_that_never_answers(self):
        # Its call runs out after the firing or before; either way the job is not held up.
        self.start_notification_server(Notify=("susssasa{sv}i", "u", "import time; time.sleep(3600)"))
        self.fires_on_time()

if __name__ == "__main__":
    main()
