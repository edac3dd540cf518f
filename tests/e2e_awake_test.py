"""The armed job keeps the machine awake, against the desktops' real programs: xfce4-power-manager on a
nested Xfce session and gsd-power on a nested GNOME session with the real GNOME Shell (each with its
idle suspend after a minute; UPower and polkit mocked, logind mocked on the private system bus);
gnome-session's suspend flag, which gsd-power, csd-power and mate-power-manager read; and a job that
fires while the session is not on the screen (Xfce locked by light-locker, which switches to the
greeter: logind then asks for a password to power off)."""
import os
import shutil
import subprocess

import dbus

from harness import FAKETIME_LIB, FIRST_TICK, LOGIND, PATIENCE, DesktopTestCase, main, wait_for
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
# gsd-power suspends after a minute without input on AC (the default is 20 minutes).
GSD_POWER = "/usr/libexec/gsd-power"
GNOME_POWER_SETTINGS = """[org/gnome/settings-daemon/plugins/power]
sleep-inactive-ac-timeout={idle}
sleep-inactive-ac-type='suspend'
""".format(idle=IDLE)
IDLE_MONITOR = "org.gnome.Mutter.IdleMonitor"
# mate-session counts the session idle after a minute without input (its least), and mate-power-manager
# suspends a minute after that; it locks nothing first (no screensaver runs here).
MATE_POWER_SETTINGS = desktops.MATE_SETTINGS + """idle-delay=1

[org/mate/power-manager]
sleep-computer-ac={idle}
action-sleep-type-ac='suspend'
lock-suspend=false
""".format(idle=IDLE)
MATE_IDLE = 60 + IDLE


class MateWithPowerManager(desktops.NestedDesktop):
    """A nested MATE session whose settings make it idle soon, with mate-power-manager in it."""

    def _start_mate(self):
        self._write(MATE_POWER_SETTINGS, self.env["XDG_CONFIG_HOME"], "glib-2.0", "settings", "keyfile")
        self._write(desktops.MATE_AUTOSTART, self.env["XDG_CONFIG_HOME"], "autostart", "session-manager.desktop")
        session = self._spawn(["mate-session"], stdout=self.log, stderr=subprocess.STDOUT)
        return session, desktops.MATE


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

    def gnome_with_power_manager(self):
        """A nested GNOME session (gnome-session, the real GNOME Shell on its X server, whose idle
        monitor gsd-power asks) with gsd-power running in it, on AC, and the lid open."""
        if not os.path.exists(GSD_POWER) or not shutil.which("gnome-shell"):
            self.fail("gsd-power or GNOME Shell is not installed (scripts/deps.sh test)")
        self.manager_mock.AddProperty(desktops.LOGIND_MANAGER, "LidClosed", False)
        proc, _ = self.spawn_server_template("upower", {"OnBattery": False, "DaemonVersion": "1.90.0",
                                                                  "LidIsPresent": True}, stdout=subprocess.DEVNULL)
        self.addCleanup(lambda: (proc.terminate(), proc.wait()))

        def settings(desktop):
            desktop._write(GNOME_POWER_SETTINGS, desktop.env["XDG_CONFIG_HOME"], "glib-2.0", "settings", "keyfile")
        desktop = desktops.NestedDesktop("gnome", setup=settings)
        self.addCleanup(desktop.close)
        desktop.shell_log = os.path.join(desktop.dir, "shell.log")
        with open(desktop.shell_log, "w") as log:
            desktop._spawn(["gnome-shell", "--x11", "--replace"], stdout=log, stderr=subprocess.STDOUT)
        if not wait_for(lambda: desktop.owned(IDLE_MONITOR), PATIENCE):
            with open(desktop.shell_log) as log:
                self.fail(f"GNOME Shell gives no idle monitor: {log.read()[-3000:]}")
        desktop.pm_log = os.path.join(desktop.dir, "power-manager.log")
        with open(desktop.pm_log, "w") as log:
            desktop._spawn([GSD_POWER, "--verbose"], stdout=log, stderr=subprocess.STDOUT)
        return desktop

    def mate_with_power_manager(self):
        """A nested MATE session with mate-power-manager running in it, on AC."""
        if not shutil.which("mate-power-manager"):
            self.fail("mate-power-manager is not installed (scripts/deps.sh test)")
        proc, _ = self.spawn_server_template("upower", {"OnBattery": False, "DaemonVersion": "1.90.0"},
                                             stdout=subprocess.DEVNULL)
        self.addCleanup(lambda: (proc.terminate(), proc.wait()))
        desktop = MateWithPowerManager("mate")
        self.addCleanup(desktop.close)
        desktop.pm_log = os.path.join(desktop.dir, "power-manager.log")
        with open(desktop.pm_log, "w") as log:
            desktop.env["G_MESSAGES_DEBUG"] = "all"
            desktop._spawn(["mate-power-manager"], stdout=log, stderr=subprocess.STDOUT)
            del desktop.env["G_MESSAGES_DEBUG"]
        return desktop

    def said(self, desktop, text):
        """How many lines of the power manager's log say text."""
        with open(desktop.pm_log) as log:
            return sum(text in line for line in log)

    def log_state(self, desktop):
        with open(desktop.pm_log) as log:
            return f"the power manager's log {log.read()[-3000:]!r}; {desktop.session_log()}"

    def test_on_gnome_gsd_power_sends_no_idle_suspend_while_armed_and_does_after_stop_and_the_job_fires(self):
        desktop = self.gnome_with_power_manager()
        self.assertTrue(wait_for(lambda: self.said(desktop, "setting up sleep callback"), PATIENCE),
                        self.log_state(desktop))
        # GNOME Shell's dialog counts down before the session powers off.
        self.power_manager_keeps_the_armed_job_awake(desktop, IDLE, "Received gnome session inhibitor change",
                                                     "Shutdown")

    def test_on_mate_mate_power_manager_sends_no_idle_suspend_while_armed_and_does_after_stop_and_the_job_fires(self):
        desktop = self.mate_with_power_manager()
        self.assertTrue(wait_for(lambda: self.said(desktop, "Setting sleep idle timeout"), PATIENCE),
                        self.log_state(desktop))
        self.power_manager_keeps_the_armed_job_awake(desktop, MATE_IDLE, "Received mate session inhibited changed",
                                                     "RequestShutdown")

    def power_manager_keeps_the_armed_job_awake(self, desktop, idle, hold_changed, request):
        """The desktop's power manager suspends after idle seconds without input; it logs hold_changed
        when the session manager's holds change; the job's power-off is request to the session manager."""
        with inhibit.TimedMonitor(desktop.env["DBUS_SESSION_BUS_ADDRESS"]) as monitor:
            changes = self.said(desktop, hold_changed)
            proc, clock = self.start_on_clock(desktop, "2026-12-14 10:00:00", "job=exit", "typedt=0", "dt=10:05",
                                              "q=false")
            self.assertTrue(wait_for(lambda: inhibit.inhibitors(desktop), PATIENCE))
            # The power manager has heard of kyd32's hold.
            self.assertTrue(wait_for(lambda: self.said(desktop, hold_changed) > changes, PATIENCE, step=0.2),
                            self.log_state(desktop))
            self.input_now(desktop)
            # The idle time and half as much again: without the hold the power manager suspends at the
            # idle time (after Stop, below), with it nothing comes.
            self.assertIsNone(wait_for(lambda: self.logged("Suspend"), idle * 1.5, step=0.5), self.log_state(desktop))
            self.assertEqual(self.said(desktop, "Doing a state transition: sleep"), 0)
            # The user's own suspend, as the desktop's menu asks logind for it, is not refused.
            dbus.Interface(self.system.get_object(LOGIND, "/org/freedesktop/login1"),
                           desktops.LOGIND_MANAGER).Suspend(True)
            self.assertEqual(self.logged("Suspend"), 1)
            # After Stop the idle suspend comes as it would without kyd32.
            self.stop_the_job(proc, "Exit 10:05")
            self.assertTrue(wait_for(lambda: self.logged("Suspend") == 2, idle + PATIENCE, step=0.5),
                            self.log_state(desktop))
            # Armed again, the job fires at its minute through the desktop, and the session powers off.
            self.press(desktops.MAIN_WINDOW, "Return", pid=proc.pid)
            self.assertTrue(wait_for(lambda: inhibit.inhibitors(desktop), PATIENCE))
            offset = self.set_clock(clock, "2026-12-14 10:04:58")
            self.assertTrue(wait_for(lambda: monitor.first(request), PATIENCE), self.log_state(desktop))
            fired = monitor.first(request) + offset
            self.assertGreaterEqual(fired, self.epoch("2026-12-14 10:05:00"))
            self.assertLess(fired, self.epoch("2026-12-14 10:05:00") + FIRST_TICK)
            self.assertTrue(wait_for(lambda: self.logged("PowerOff"), desktops.DIALOG_BOUND + PATIENCE),
                            self.log_state(desktop))
        self.assertEqual(self.logged("Suspend"), 2, self.log_state(desktop))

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
