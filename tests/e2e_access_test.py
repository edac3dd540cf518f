"""The real windows as a screen reader sees them over AT-SPI: roles, names, label relations and states,
the focus events of the keyboard, and the armed job told as text.

The accessibility bus is at-spi-bus-launcher's, on the test's private session bus; the client is
pyatspi in this process."""
import os
import re
import shutil
import subprocess
import tempfile
import warnings

from harness import MORNING, PATIENCE, DesktopTestCase, main, wait_for

MAIN = "Выход из Win-95"
IDLE = "Задание не запущено"
CHECK_BOX = "Делать запрос на подтверждение выхода из Win-95"


# Roles that at-spi2-core renamed, by number, under their names of 2.46: 2.56 calls a push button
# "button" (its enum's name and nick too).
RENAMED_ROLES = {43: "push button"}  # ATSPI_ROLE_PUSH_BUTTON


def role(obj):
    """An object's role as at-spi2-core 2.46 names it."""
    return RENAMED_ROLES.get(int(obj.getRole()), obj.getRoleName())


class AccessibilityTest(DesktopTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        import dbus
        cls.a11y_dir = tempfile.mkdtemp(prefix="kyd32-a11y-")
        cls.launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                        env=dict(os.environ, XDG_RUNTIME_DIR=cls.a11y_dir),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Ended also when the set-up fails after this point (tearDownClass would not run).
        cls.addClassCleanup(shutil.rmtree, cls.a11y_dir, ignore_errors=True)
        cls.addClassCleanup(cls.launcher.wait)
        cls.addClassCleanup(cls.launcher.terminate)
        session = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])

        def address():
            if not session.name_has_owner("org.a11y.Bus"):
                return None
            return str(session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus"))
        cls.a11y_address = wait_for(address, PATIENCE)
        session.close()
        assert cls.a11y_address, "the accessibility bus did not start"
        os.environ["AT_SPI_BUS_ADDRESS"] = cls.a11y_address  # for pyatspi here only
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ImportWarning)
            import pyatspi
            from gi.repository import GLib
        cls.pyatspi, cls.context = pyatspi, GLib.MainContext.default()
        cls.events = []
        pyatspi.Registry.registerEventListener(cls.record, "object:state-changed:focused",
                                               "object:property-change:accessible-name")

    @classmethod
    def tearDownClass(cls):
        cls.pyatspi.Registry.deregisterEventListener(cls.record, "object:state-changed:focused",
                                                     "object:property-change:accessible-name")
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        super().tearDownClass()

    @classmethod
    def record(cls, event):
        try:
            source = event.source
            cls.events.append((event.type, event.detail1, role(source), source.name, source.get_process_id()))
        except Exception as error:  # an object gone meanwhile
            cls.events.append((event.type, event.detail1, None, repr(error), None))

    def pump(self):
        while self.context.pending():
            self.context.iteration(False)

    def start(self, *keys, **kwargs):
        """kyd32 finds the accessibility bus as on a desktop, through the session bus (Qt 6.4 given
        AT_SPI_BUS_ADDRESS connects but never registers), and is on as with a screen reader running."""
        kwargs.setdefault("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1")
        return super().start(*keys, AT_SPI_BUS_ADDRESS=None, **kwargs)

    def application(self, proc):
        """kyd32's accessible application, once it has registered."""
        def find():
            self.pump()
            return next((a for a in self.pyatspi.Registry.getDesktop(0) if a and a.get_process_id() == proc.pid), None)
        app = wait_for(find, PATIENCE)
        self.assertIsNotNone(app, self.desktop_state(proc.pid))
        return app

    def focused(self, proc, since=0):
        """The names of the objects of proc that took the focus, in order, from event number since."""
        self.pump()
        return [(role, name) for kind, detail, role, name, pid in self.events[since:]
                if kind.endswith("focused") and detail == 1 and pid == proc.pid]

    def wait_focus(self, proc, role, name, since):
        if not wait_for(lambda: (role, name) in self.focused(proc, since), PATIENCE):
            self.fail(f"no focus on {role} {name!r}; seen {self.focused(proc, since)}")

    def renamed(self, proc, since=0):
        """(role, new name) of the objects of proc whose name changed, from event number since."""
        self.pump()
        return [(role, name) for kind, _, role, name, pid in self.events[since:]
                if kind.endswith("accessible-name") and pid == proc.pid]

    def tree(self, app):
        """Every object under app: (role, name, description, [labelled-by names], {states})."""
        P = self.pyatspi
        found = []

        def walk(obj):
            labels = [r.getTarget(i).name for r in obj.getRelationSet()
                      if r.getRelationType() == P.RELATION_LABELLED_BY for i in range(r.getNTargets())]
            states = {P.stateToString(s) for s in obj.getState().getStates()}
            found.append((role(obj), obj.name, obj.description, labels, states))
            for child in obj:
                walk(child)
        for window in app:
            walk(window)
        return found

    def one(self, tree, role, name):
        matches = [o for o in tree if o[0] == role and o[1].strip() == name.strip()]
        self.assertEqual(len(matches), 1, f"{role} {name!r} in {[o[:2] for o in tree]}")
        return matches[0]

    def test_roles_names_labels_and_states(self):
        proc = self.start()
        self.window(MAIN, pid=proc.pid)
        app = self.application(proc)
        tree = self.tree(app)
        # One frame, the window, named by its caption and the job's state; the panels are panels.
        self.assertEqual([o[1] for o in tree if o[0] == "frame"], [MAIN + " : " + IDLE])
        self.assertTrue(wait_for(lambda: "active" in self.tree(app)[0][4], PATIENCE))
        cases = [
            # role, name, description, a label it is labelled by, states it has, states it has not
            ("text", "DT =", "", "DT =", {"focusable", "editable"}, set()),
            ("text", "Старт :", "", "Старт :", {"read only"}, {"enabled"}),
            ("text", "Время выполнения :", "", "Время выполнения :", {"read only"}, {"enabled"}),
            ("push button", "Справка", "", None, {"focusable", "enabled"}, set()),
            ("push button", "Стоп", "", None, set(), {"enabled"}),
            ("radio button", "Заморозить", "Время :", "Время :", {"checked"}, set()),
            ("radio button", "Выполнить сразу", "Время :", "Время :", set(), {"checked"}),
            ("radio button", "Выход из Windows", "Задание :", "Задание :", {"checked"}, set()),
            ("check box", CHECK_BOX, "", None, {"checked"}, set()),
        ]
        for role, name, description, label, has, has_not in cases:
            with self.subTest(name=name):
                _, _, desc, labels, states = self.one(tree, role, name)
                self.assertEqual(desc.strip(), description)
                if label:
                    self.assertIn(label, [l.strip() for l in labels])
                self.assertLessEqual(has, states)
                self.assertFalse(has_not & states)
        clock = [o for o in tree if o[0] == "label" and o[1].startswith("Сейчас : ")]
        self.assertEqual([o[2] for o in clock], [IDLE])

    def test_about_is_a_dialog_and_its_help_text_takes_the_focus(self):
        proc = self.start()
        self.window(MAIN, pid=proc.pid)
        app = self.application(proc)
        since = len(self.events)
        self.press(MAIN, "shift+Tab", "Return", pid=proc.pid)  # "?"
        self.window("About", pid=proc.pid)
        self.wait_focus(proc, "text", "Справка", since)
        dialogs = [o for o in self.tree(app) if o[0] == "dialog"]
        self.assertEqual([o[1] for o in dialogs], ["About"])
        self.assertTrue(wait_for(lambda: "active" in [o for o in self.tree(app) if o[0] == "dialog"][0][4], PATIENCE))
        memo = self.one(self.tree(app), "text", "Справка")
        self.assertIn("read only", memo[4])

    def test_tab_walks_every_control_and_each_focus_event_names_it(self):
        proc = self.start()
        self.window(MAIN, pid=proc.pid)
        app = self.application(proc)
        # Where the focus starts, read from the tree: its event may have come before kyd32 had
        # registered with the accessibility bus.
        self.assertTrue(wait_for(lambda: "focused" in self.one(self.tree(app), "check box", CHECK_BOX)[4], PATIENCE))
        since = len(self.events)
        stops = [("text", "DT = "), ("radio button", "Заморозить"), ("radio button", "Выход из Windows"),
                 ("push button", "Старт"), ("push button", "Закрыть программу"), ("push button", "Справка"),
                 ("check box", CHECK_BOX)]
        for role, name in stops:
            self.press(MAIN, "Tab", pid=proc.pid)
            self.wait_focus(proc, role, name, since)
        # No other control took the focus on the way, the radio groups' first items included.
        self.assertEqual(self.focused(proc, since), stops)

    def test_the_armed_job_is_told_and_enter_after_start_never_ends_the_program(self):
        proc = self.start("job=exit", "typedt=1", "dt=30", fake_time=MORNING)
        window = self.window("Exit .*", pid=proc.pid)
        app = self.application(proc)
        self.x(["xdotool", "windowactivate", "--sync", window])  # from the taskbar
        armed = re.compile(r"Exit \d\d:\d\d(:\d\d)?$")

        def frame_name():
            self.pump()
            return next(o for o in app).name
        self.assertTrue(wait_for(lambda: armed.search(frame_name()), PATIENCE), frame_name())
        self.assertTrue(frame_name().startswith(MAIN + " : "))
        tree = self.tree(app)
        clock = [o for o in tree if o[0] == "label" and o[1].startswith("Сейчас : ")][0]
        self.assertRegex(clock[2], armed)
        self.assertRegex(self.one(tree, "push button", "Стоп")[2], armed)

        since = len(self.events)
        self.press(MAIN, "shift+Tab", "shift+Tab", "Return", pid=proc.pid)  # Stop
        self.wait_focus(proc, "push button", "Старт", since)
        self.assertTrue(wait_for(lambda: ("frame", MAIN + " : " + IDLE) in self.renamed(proc, since), PATIENCE),
                        self.renamed(proc, since))
        # Start again, then Enter after Enter: Stop and Start in turn, never the close question.
        for turn, (button, told) in enumerate([("Стоп", armed), ("Старт", IDLE)] * 2):
            since = len(self.events)
            self.press(MAIN, "Return", pid=proc.pid)
            self.wait_focus(proc, "push button", button, since)
            told_now = lambda: [n for r, n in self.renamed(proc, since)
                                if r == "frame" and (armed.search(n) if told is armed else n.endswith(told))]
            self.assertTrue(wait_for(told_now, PATIENCE), (turn, self.renamed(proc, since)))
        self.assertIsNone(proc.poll())
        self.assertEqual(self.windows("Confirm", pid=proc.pid), [])
        self.assertEqual(self.calls(), [])


if __name__ == "__main__":
    main()
