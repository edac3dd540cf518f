"""Whether the system will do an armed job, asked of logind when it is armed: the real binary, logind
mocked. What it says is shown at once, and the job stays armed."""
from harness import DesktopTestCase, main


class PermissionTest(DesktopTestCase):
    def test_a_job_the_system_refuses_or_guards_with_a_password_is_said_at_once(self):
        cases = (
            # logind's answer, job, the question, the taskbar caption of the armed job
            ("no", "exit", "CanPowerOff", "Exit 23:59"),
            ("na", "reboot", "CanReboot", "ReBoot 23:59"),
            ("challenge", "exit", "CanPowerOff", "Exit 23:59"),
        )
        for answer, job, method, caption in cases:
            with self.subTest(answer):
                self.manager_mock.AddMethod("org.freedesktop.login1.Manager", method, "", "s", f'ret = "{answer}"')
                asked = self.logged(method)
                proc = self.start("job=" + job, "typedt=0", "dt=23:59", "q=false", fake_time="2026-12-14 12:00:00")
                self.window("Warning", pid=proc.pid, timeout=30)
                self.screenshot("permission-" + answer)
                self.assertEqual(self.logged(method), asked + 1)
                self.press("Warning", "Return", pid=proc.pid, timeout=30)
                self.window(caption, pid=proc.pid, timeout=30)  # still armed
                self.assertIsNone(proc.poll())
                self.assertEqual(self.calls(), [])
                proc.terminate()
                self.assertEqual(self.exits(proc, 10)[0], 0)


if __name__ == "__main__":
    main()
