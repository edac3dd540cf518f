"""The armed job keeps the machine awake, against the desktops' real programs: xfce4-power-manager on a
nested Xfce session (its idle suspend after a minute; UPower and polkit mocked, logind mocked on the
private system bus) and gnome-session's suspend flag, which gsd-power, csd-power and
mate-power-manager read; and a job that fires while the session is not on the screen (Xfce locked by
light-locker, which switches to the greeter: logind then asks for a password to power off)."""
import os
import subprocess

import dbus

from harness import FAKETIME_LIB, PATIENCE, DesktopTestCase, main, wait_for
import e2e_desktops_test as desktops
import e2e_inhibit_test as inhibit

# xfce4-power-manager suspends after a minute without input on its display, and locks nothing first.
XFPM_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-power-manager" version="1.0">
  <property name="xfce4-power-manager" type="empty">
    <property name="inactivity-on-ac" type="uint" value="1"/>
    <property name="inactivity-sleep-mode-on-ac" type="uint" value="1"/>
    <property name="lock-screen-suspend-hibernate" type="bool" value="false"/>
  </property>
</channel>
"""
IDLE = 60
PM = ("org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
      "org.freedesktop.PowerManagement.Inhibit")
REASON = "Выход из Windows в 10:05"


class AwakeTest(DesktopTestCase):
    nested = desktops.SessionManagerTest.nested
    start_in = desktops.SessionManagerTest.start_in
    stop_the_job = desktops.SessionManagerTest.stop_the_job

    def xfce_with_power_manager(self):
        """A nested Xfce session with xfce4-power-manager running in it, and the lid open."""
        self.manager_mock.AddProperty(desktops.LOGIND_MANAGER, "LidClosed", False)
        for template, parameters, mock in (("upower", {"OnBattery": False, "DaemonVersion": "0.99.20"}, None),
                                           ("polkitd", {}, "AllowUnknown")):
            proc, obj = self.spawn_server_template(template, parameters, stdout=subprocess.DEVNULL)
            self.addCleanup(lambda proc=proc: (proc.terminate(), proc.wait()))
            if mock:
                getattr(dbus.Interface(obj, "org.freedesktop.DBus.Mock"), mock)(True)

        def settings(desktop):
            desktop._write(XFPM_SETTINGS, desktop.env["XDG_CONFIG_HOME"], "xfce4", "xfconf",
                           "xfce-perchannel-xml", "xfce4-power-manager.xml")
            # The session starts no power manager of its own: the test's says what it does.
            desktop._write("[Desktop Entry]\nType=Application\nName=power manager\nHidden=true\n",
                           desktop.env["XDG_CONFIG_HOME"], "autostart", "xfce4-power-manager.desktop")
        desktop = desktops.NestedDesktop("xfce", setup=settings)
        self.addCleanup(desktop.close)
        desktop.pm_log = os.path.join(desktop.dir, "power-manager.log")
        # Line by line, so that the test reads each line as it is said.
        with open(desktop.pm_log, "w") as log:
            desktop._spawn(["stdbuf", "-oL", "xfce4-power-manager", "--debug"], stdout=log, stderr=subprocess.STDOUT)
        self.assertTrue(wait_for(lambda: self.pm_call(desktop, "HasInhibit") is not None, PATIENCE),
                        self.pm_state(desktop))
        return desktop

    def pm_call(self, desktop, method):
        """The power manager's answer to method on the nested bus; None while it does not answer."""
        from gi.repository import GLib
        bus = desktop.bus()
        try:
            reply = "(b)" if method == "HasInhibit" else "(as)"
            return bus.call_sync(*PM, method, None, GLib.VariantType(reply), 0, 5000, None).unpack()[0]
        except GLib.Error:
            return None
        finally:
            bus.close_sync(None)

    def pm_state(self, desktop):
        with open(desktop.pm_log) as log:
            # Without the answers to the test's own questions.
            lines = [line for line in log if "nhibit" not in line or "Inhibitors" not in line and "inhibit_list" not in line]
        running = [proc.args[-2] for proc in desktop.procs if "xfce4-power-manager" in proc.args and proc.poll() is None]
        return f"power manager {'running' if running else 'ended'}, log {''.join(lines)[-3000:]!r}; {desktop.session_log()}"

    def holds(self, desktop, held):
        """Waits until the power manager lists kyd32's hold (held) or none."""
        want = ["kyd32"] if held else []
        self.assertTrue(wait_for(lambda: self.pm_call(desktop, "GetInhibitors") == want, PATIENCE, step=0.2),
                        f"inhibitors {self.pm_call(desktop, 'GetInhibitors')}; {self.pm_state(desktop)}")

    def input_now(self, desktop):
        """A move of the mouse on the nested display: the idle time counts from here."""
        subprocess.run(["xdotool", "mousemove_relative", "--", "1", "1"],
                       env=dict(os.environ, DISPLAY=desktop.env["DISPLAY"]), check=True)

    def lid(self, closed):
        self.manager_mock.UpdateProperties(desktops.LOGIND_MANAGER, {"LidClosed": dbus.Boolean(closed)})

    def start_on_clock(self, desktop, moment, *keys):
        clock = os.path.join(self.tmp, "faketime")
        self.set_clock(clock, moment)
        proc = self.start_in(desktop, *keys, LD_PRELOAD=FAKETIME_LIB, FAKETIME_TIMESTAMP_FILE=clock,
                             FAKETIME_NO_CACHE="1", FAKETIME_DONT_FAKE_MONOTONIC="1")
        return proc, clock

    def test_on_xfce_the_armed_job_fires_with_no_idle_suspend_before_it_and_the_users_own_suspend_still_comes(self):
        desktop = self.xfce_with_power_manager()
        proc, clock = self.start_on_clock(desktop, "2026-12-14 10:00:00", "job=exit", "typedt=0", "dt=10:05",
                                          "q=false")
        self.holds(desktop, True)
        self.input_now(desktop)
        # A minute without input, and half as much again: without the hold the power manager
        # suspends at the minute (the last test here), with it nothing comes.
        self.assertIsNone(wait_for(lambda: self.logged("Suspend"), IDLE * 1.5, step=0.5), self.pm_state(desktop))
        # The user's own suspend, as Xfce's log-out dialog asks for it, still suspends.
        desktop.call("Suspend")
        self.assertTrue(wait_for(lambda: self.logged("Suspend") == 1, PATIENCE), self.pm_state(desktop))
        # The job fires at its minute, through the desktop.
        self.set_clock(clock, "2026-12-14 10:04:58")
        self.assertTrue(wait_for(lambda: self.logged("PowerOff"), PATIENCE), desktop.session_log())
        self.assertEqual(self.logged("Suspend"), 1)

    def test_on_xfce_the_hold_goes_while_the_lid_is_closed_at_stop_and_when_kyd32_ends_then_idle_suspends(self):
        desktop = self.xfce_with_power_manager()
        proc = self.start_in(desktop, "job=exit", "typedt=0", "dt=23:59", fake_time="2026-12-14 10:00:00")
        self.holds(desktop, True)
        self.lid(True)
        self.holds(desktop, False)
        self.lid(False)
        self.holds(desktop, True)
        self.stop_the_job(proc, "Exit 23:59")
        self.holds(desktop, False)
        self.press(desktops.MAIN_WINDOW, "Return", pid=proc.pid)  # Start again
        self.holds(desktop, True)
        proc.terminate()
        self.assertEqual(self.exits(proc, PATIENCE)[0], 0)
        self.holds(desktop, False)
        # Nothing holds the power manager any more: after a minute without input, it suspends.
        suspends = self.logged("Suspend")
        self.input_now(desktop)
        self.assertTrue(wait_for(lambda: self.logged("Suspend") > suspends, IDLE + PATIENCE, step=0.5),
                        self.pm_state(desktop))

    def test_on_gnome_the_armed_job_holds_suspending_too_but_not_while_the_lid_is_closed_nor_after_stop(self):
        self.manager_mock.AddProperty(desktops.LOGIND_MANAGER, "LidClosed", False)
        desktop = self.nested("gnome")
        proc = self.start_in(desktop, "job=exit", "typedt=0", "dt=23:59", fake_time="2026-12-14 10:00:00")
        window = int(self.window("Exit 23:59", pid=proc.pid))
        kept = window if inhibit.keeps_windows(desktop) else None  # none kept from gnome-session 49
        held = lambda flags: inhibit.inhibitors(desktop) == [("kyd32", "Выход из Windows в 23:59", flags, kept)]
        # One hold, so that a dialog that lists every hold (mate-session's) names the job once.
        self.assertTrue(wait_for(lambda: held(1 | 4), PATIENCE), f"{inhibit.inhibitors(desktop)}")
        # What gsd-power reads before an idle suspend; the screen's idleness (8) is not held.
        self.assertEqual(self.inhibited_actions(desktop) & (4 | 8), 4)
        self.lid(True)
        self.assertTrue(wait_for(lambda: held(1), PATIENCE), f"{inhibit.inhibitors(desktop)}")
        self.lid(False)
        self.assertTrue(wait_for(lambda: held(1 | 4), PATIENCE), f"{inhibit.inhibitors(desktop)}")
        self.stop_the_job(proc, "Exit 23:59")
        self.assertTrue(wait_for(lambda: not inhibit.inhibitors(desktop, flag=4), PATIENCE))
        self.assertEqual(self.inhibited_actions(desktop) & 4, 0)

    def test_on_xfce_a_job_that_fires_in_an_inactive_session_asks_nothing_and_says_why(self):
        self.manager_mock.AddMethod(desktops.LOGIND_MANAGER, "CanPowerOff", "", "s", 'ret = "challenge"')
        self.session_mock.UpdateProperties("org.freedesktop.login1.Session", {"Active": False})
        desktop = self.nested("xfce")
        with inhibit.TimedMonitor(desktop.env["DBUS_SESSION_BUS_ADDRESS"]) as monitor:
            proc, clock = self.start_on_clock(desktop, "2026-12-14 10:00:00", "job=exit", "typedt=0", "dt=10:05",
                                              "q=false")
            # Said when armed: the system will ask for a password.
            self.press("Warning", "Return", pid=proc.pid)
            self.window("Exit 10:05", pid=proc.pid)
            self.set_clock(clock, "2026-12-14 10:04:58")
            self.window("Error", pid=proc.pid)
            self.screenshot("inactive-session")
            # Neither logind nor the desktop was asked: the applications are still there, unsaved
            # work and all, and nothing waits for a password that nobody types.
            self.assertEqual(self.calls(), [])
            self.assertEqual(monitor.members("Shutdown", "Logout", "Restart"), [])
        proc.terminate()
        _, _, err = self.exits(proc, PATIENCE)
        self.assertIn("the session is not active", err)

    def inhibited_actions(self, desktop):
        from gi.repository import GLib
        bus = desktop.bus()
        try:
            return bus.call_sync(desktops.GNOME[0], desktops.GNOME[1], "org.freedesktop.DBus.Properties", "Get",
                                 GLib.Variant("(ss)", (desktops.GNOME[2], "InhibitedActions")),
                                 GLib.VariantType("(v)"), 0, PATIENCE * 1000, None).unpack()[0]
        finally:
            bus.close_sync(None)


if __name__ == "__main__":
    main()
