"""kyd32 at login: started from the session's own autostart folder, or while the session manager is
still starting its session, with a job whose time has passed, on the real session managers nested as
tests/e2e_desktops_test.py runs them (logind mocked on the private system bus); and GNOME's
end-session dialog left counting after an application called kyd32's end off."""
import os
import shutil
import subprocess

import e2e_desktops_test as desktops
from e2e_desktops_test import SESSION_MANAGERS, XFCE_SETTINGS, XSMP_CLIENT, NestedDesktop, ShellDialog
from harness import BIN_DIR, PATIENCE, BusMonitor, DesktopTestCase, main, wait_for

LOGIND_MANAGER = "org.freedesktop.login1.Manager"
KYD32 = os.path.join(BIN_DIR, "kyd32")
# A clock time that has always passed, or is the current minute: the job fires at the first tick.
PASSED = "dt=00:00"
# Each desktop's call for power-off.
POWER_OFF = {"xfce": "Shutdown", "mate": "RequestShutdown", "cinnamon": "RequestShutdown", "gnome": "Shutdown",
             "plasma": "logoutAndShutdown"}
# An application that refuses to end the session: registered with the session manager before the
# session goes on to its applications' phase, where kyd32 starts. The session waits for this
# command to end (GNOME, MATE and Cinnamon in an earlier phase, Xfce among its session's clients).
CLIENT = """"{client}" {answer} > "$HOME/client.log" 2>/dev/null &
until grep -q registered "$HOME/client.log"; do sleep 0.1; done
"""
# The earlier phase, as each one's autostart entries name it.
PHASE_KEY = {"gnome": "X-GNOME-Autostart-Phase", "cinnamon": "X-GNOME-Autostart-Phase",
             "mate": "X-MATE-Autostart-Phase"}
ENTRY = """[Desktop Entry]
Type=Application
Name={name}
Exec={command}
"""
XFCE_CLIENT = """      <property name="Client1_Command" type="array">
        <value type="string" value="sh"/>
        <value type="string" value="{script}"/>
      </property>
      <property name="Client1_Priority" type="int" value="20"/>
      <property name="Client1_PerScreen" type="bool" value="false"/>
    </property>
  </property>
</channel>
"""


class CallMonitor(BusMonitor):
    """A BusMonitor that also notes who sent each call: [(method, sender)]."""

    def __init__(self, address):
        self.senders = []
        super().__init__(address)

    def _filter(self, bus, message, incoming):
        if incoming and message.get_message_type() == self.Gio.DBusMessageType.METHOD_CALL:
            self.senders.append((message.get_member(), message.get_sender()))
        return super()._filter(bus, message, incoming)

    def sender(self, method):
        return next((sender for member, sender in list(self.senders) if member == method), None)


class LoginTest(DesktopTestCase):
    start_in = desktops.SessionManagerTest.start_in

    def desktops(self, *kinds):
        chosen = os.environ.get("KYD32_DESKTOPS", " ".join(SESSION_MANAGERS)).split()
        return [kind for kind in kinds if kind in chosen]

    def login(self, kind, entries=(), client=None, session=None, hold_start=False, shell=False):
        """A nested session of kind, with kyd32's settings for the test (its lock's places, and the
        sanitizers' when they are set) in its environment. entries: (name, command, earlier phase)
        for its autostart folder; client: the answer of an application that it starts first, before
        kyd32; session: the session's D-Bus calls (a BusMonitor), watched from before it starts;
        hold_start: gnome-session 49+ stays in its start until desktop.go_on() (the test's own
        application, with client, is started there first); shell: GNOME Shell's dialog, played from
        the session's start (desktop.shell), its count left to the test."""
        if not shutil.which(SESSION_MANAGERS[kind]):
            self.fail(f"the {kind} session manager is not installed (scripts/deps.sh test)")
        env = {"KYD32_LOCK_DIR": self.tmp}
        env.update({key: os.environ[key] for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
                    if key in os.environ})
        os.makedirs(os.path.join(self.tmp, "tmp"), exist_ok=True)

        def setup(desktop):
            desktop.hold_start = hold_start or bool(client)
            if shell:
                desktop.shell = ShellDialog(desktop, manual=True)
            if session is not None:
                session.append(CallMonitor(desktop.env["DBUS_SESSION_BUS_ADDRESS"]))
            autostart = os.path.join(desktop.env["XDG_CONFIG_HOME"], "autostart")
            all_entries = list(entries)
            if client:
                script = os.path.join(desktop.dir, "client.sh")
                with open(script, "w") as f:
                    f.write(CLIENT.format(client=XSMP_CLIENT, answer=client))
                if kind == "xfce":
                    channel = os.path.join(desktop.env["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
                    settings = XFCE_SETTINGS.replace('"Count" type="int" value="1"', '"Count" type="int" value="2"')
                    settings = settings[:settings.rindex("    </property>\n  </property>\n</channel>")]
                    desktop._write(settings + XFCE_CLIENT.format(script=script), channel, "xfce4-session.xml")
                else:
                    all_entries.append(("kyd32-test-client", f"sh {script}", True))
            for name, command, early in all_entries:
                text = ENTRY.format(name=name, command=command)
                if early and kind in PHASE_KEY:
                    text += f"{PHASE_KEY[kind]}=Desktop\n"
                desktop._write(text, autostart, name + ".desktop")

        desktop = NestedDesktop(kind, env=env, setup=setup)
        self.addCleanup(desktop.close)
        if desktop.held and client:
            # gnome-session 49 refuses an entry of an earlier phase (a session service, which systemd
            # starts): the application is started as one, before the session goes on to kyd32's phase.
            desktop.other = desktop.client(client)
            desktop.go_on()
        if session:
            self.addCleanup(session[0].__exit__)
        return desktop

    @staticmethod
    def client_lines(desktop):
        if getattr(desktop, "other", None):
            return [line.strip() for line in desktop.other.lines]
        try:
            with open(os.path.join(desktop.dir, "client.log")) as f:
                return f.read().splitlines()
        except OSError:
            return []

    def nested_x(self, desktop, *args):
        return subprocess.run(args, env=dict(os.environ, DISPLAY=desktop.env["DISPLAY"]), capture_output=True,
                              text=True).stdout

    def kyd32_on(self, desktop, title):
        """The pid of the kyd32 whose window titled title is on the nested display, mapped or not."""
        found = self.nested_x(desktop, "xdotool", "search", "--all", "--name", f"^{title}$").split()
        pids = [self.nested_x(desktop, "xdotool", "getwindowpid", window).strip() for window in found]
        return next((int(pid) for pid in pids if pid), None)

    @staticmethod
    def owned(desktop, name):
        from gi.repository import GLib
        bus = desktop.bus()
        try:
            return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"), 0,
                                 PATIENCE * 1000, None).unpack()[0]
        finally:
            bus.close_sync(None)

    def gave_up(self, desktop):
        """True once the session manager has given up ending the session (it runs as before)."""
        if desktop.kind == "xfce":
            return desktop.call("GetState", reply="(u)") == (1,)  # XFSM_MANAGER_IDLE
        if desktop.kind == "plasma":
            return desktop.call("isShuttingDown", reply="(b)") == (False,)
        return desktop.call("IsSessionRunning", reply="(b)") == (True,)

    def allow_power_off(self):
        for can in ("CanPowerOff", "CanReboot"):
            self.manager_mock.AddMethod(LOGIND_MANAGER, can, "", "s", 'ret = "yes"')
        for end in ("PowerOff", "Reboot"):
            self.manager_mock.AddMethod(LOGIND_MANAGER, end, "b", "",
                                        f"self.EmitSignal('{LOGIND_MANAGER}', 'PrepareForShutdown', 'b', [True])")

    def test_a_passed_job_from_the_autostart_folder_goes_through_the_desktop_once(self):
        self.allow_power_off()
        for kind in self.desktops("xfce", "mate", "plasma", "gnome", "cinnamon"):
            # A failed row's session goes first, and with it its kyd32, which would hold the lock.
            self.doCleanups()
            with self.subTest(kind):
                self.manager_mock.ClearCalls()
                session = []
                keys = f"job=exit typedt=0 {PASSED} q=false"
                if kind == "plasma":
                    # ksmserver starts no autostart entries (plasma_session does, which does not run here):
                    # the other application, then kyd32, are started as the session's would be.
                    desktop = self.login(kind, session=session)
                    client = desktop.client("refuse")
                    self.start_in(desktop, *keys.split())
                    asked = lambda: "asked\n" in client.lines
                else:
                    desktop = self.login(kind, entries=[("kyd32", f"{KYD32} {keys}", False)], client="refuse",
                                         session=session, shell=kind == "gnome")
                    asked = lambda: "asked" in self.client_lines(desktop)
                method = POWER_OFF[kind]
                self.assertTrue(wait_for(lambda: session[0].calls(method), PATIENCE),
                                f"no {method}; {session[0].senders}; {desktop.session_log()}")
                # The other application is asked and refuses: the session goes on, logind is never asked.
                self.assertTrue(wait_for(asked, PATIENCE), desktop.session_log())
                if kind == "gnome":
                    # GNOME answers the call with the cancel: kyd32 comes back with its Warning box. An
                    # application's no over XSMP calls the end off (gnome-session 43); over D-Bus (49+)
                    # it is listed in the shell's dialog, where the user cancels.
                    shell = desktop.shell
                    self.assertTrue(wait_for(lambda: self.kyd32_on(desktop, "Warning") or
                                             (shell.shown and shell.cancel() and False),
                                             desktops.DIALOG_BOUND + PATIENCE), desktop.session_log())
                self.assertTrue(wait_for(lambda: self.gave_up(desktop), PATIENCE), desktop.session_log())
                if kind != "gnome":
                    # The request counts as made: kyd32 ends (its connection to the session's bus goes).
                    kyd32 = session[0].sender(method)
                    self.assertTrue(wait_for(lambda: not self.owned(desktop, kyd32), PATIENCE))
                self.assertEqual(len(session[0].calls(method)), 1)
                self.assertIsNone(desktop.session.poll())
                self.assertEqual(self.calls(), [])
                self.doCleanups()

    def test_a_job_due_while_the_session_starts_waits_until_it_runs(self):
        # A session that stays in its desktop phase until the test lets it go on (the command it waits
        # for ends): kyd32 is started meanwhile, a second after the session manager owns its name.
        for kind in self.desktops("mate", "gnome"):
            self.doCleanups()  # as above
            with self.subTest(kind):
                gate = os.path.join(self.tmp, f"gate-{kind}")
                os.mkfifo(gate)
                script = os.path.join(self.tmp, f"gate-{kind}.sh")
                with open(script, "w") as f:
                    f.write(f'echo "$SESSION_MANAGER" > "$HOME/session-manager"\nread go < "{gate}"\n')
                # gnome-session 49 starts no entries: held instead before its services are said up.
                desktop = self.login(kind, entries=[("kyd32-test-gate", f"sh {script}", True)], hold_start=True)
                self.assertEqual(desktop.call("IsSessionRunning", reply="(b)"), (False,))
                client = desktop.client("agree")
                # The job asks first: once its question is answered, the request is on its way.
                proc = self.start_in(desktop, "job=logon", "typedt=0", PASSED)
                self.confirm_ready(proc.pid)
                self.press("Confirm", "Return", pid=proc.pid)
                # It waits, out of sight, for the session to run.
                self.assertIsNone(proc.poll())
                self.assertFalse([w for w in self.windows("Exit 00:00|Выход из Win-95|Error", proc.pid)
                                  if not self.iconic(w)])
                self.assertEqual(desktop.call("IsSessionRunning", reply="(b)"), (False,))
                if not desktop.held:
                    with open(gate, "w") as f:
                        f.write("go\n")
                else:
                    desktop.go_on(wait=False)  # the session may end before it could be asked
                # Then it goes through the desktop: the applications are asked, and the session ends.
                self.assertEqual(self.exits(proc, PATIENCE)[::2], (0, ""))
                self.assertTrue(wait_for(lambda: "asked\n" in client.lines, PATIENCE), desktop.session_log())
                desktop.session.wait(timeout=PATIENCE)
                self.assertEqual(self.calls(), [])
                self.doCleanups()

    def test_gnomes_dialog_left_counting_after_an_application_refused(self):
        # An application calls kyd32's reboot off while GNOME Shell's dialog lists it. gnome-session 43
        # answers kyd32 with the cancel but leaves the dialog counting and still heeds it: when its count
        # runs out, it ends the session without asking anyone. Nothing on the bus stops that count (the
        # shell's Close takes the dialog off the screen and lets it count on), so kyd32 leaves the dialog
        # where the user can cancel it, and its Warning box, which would open under the modal dialog,
        # waits until the user has; then no end follows.
        if not self.desktops("gnome"):
            self.skipTest("GNOME is not among KYD32_DESKTOPS")
        self.allow_power_off()
        session = []
        desktop = self.login("gnome", session=session)
        shell = ShellDialog(desktop, manual=True)
        self.assertTrue(wait_for(lambda: desktop.call("IsSessionRunning", reply="(b)") == (True,), PATIENCE))
        client = desktop.client("refuse-on-cue")
        proc = self.start_in(desktop, "job=reboot", "typedt=2", "q=false")
        # The shell lists the application, which then calls the end off.
        self.assertTrue(wait_for(lambda: shell.opened, PATIENCE), desktop.session_log())
        self.assertEqual([len(listed) for _, listed in shell.opened], [1])
        client.stdin.write("cancel\n")
        client.stdin.flush()
        # The end is called off and the dialog left up: kyd32 shows nothing under it.
        self.assertTrue(wait_for(lambda: desktop.call("IsSessionRunning", reply="(b)") == (True,), PATIENCE))
        self.assertEqual(self.windows("Warning", proc.pid), [])
        self.assertTrue(shell.cancel())  # the user's Cancel: the dialog is still on the screen
        self.window("Warning", pid=proc.pid)
        shell.run_out()
        # gnome-session has heard what the dialog said before it answers this.
        shell.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "GetId", None, None, 0, PATIENCE * 1000, None)
        self.assertEqual(desktop.call("IsSessionRunning", reply="(b)"), (True,), desktop.session_log())
        self.assertEqual(len(session[0].calls("Reboot")), 1)
        self.assertIsNone(proc.poll())
        self.assertEqual(self.calls(), [])


if __name__ == "__main__":
    main()
