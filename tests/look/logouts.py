#!/usr/bin/python3
"""Confirmed desktop log-outs in a row on gnome-session 43 (nested as in e2e_inhibit_test.py, its
dialog played over D-Bus, logind mocked on a private system bus), with XSMP and on native Wayland
(weston): each run starts kyd32 with an armed job, logs out from the desktop, confirms in the dialog,
and notes kyd32's exit code and standard error; a tally ends each loop. Not a test: a loop by hand,
best run under load and in the sanitized build.

    cd BUILD_DIR && LOOP_N=40 KYD32_BIN_DIR=$PWD PYTHONPATH=SOURCE_DIR/tests \
        /usr/bin/python3 SOURCE_DIR/tests/look/logouts.py LogoutLoop.test_gnome_xsmp LogoutLoop.test_native_wayland

(the two names keep InhibitTest's own tests, which it inherits, out of the run). In the sanitized
build, first export the sanitizers' options that ctest gives its tests (tests/CMakeLists.txt), at
least ASAN_OPTIONS=verify_asan_link_order=0: faketime is preloaded before the ASan runtime, which
otherwise stops kyd32 at its start, and every run then reads "no hold".
"""
import os
import sys
import time

from harness import MORNING, PATIENCE, main, wait_for
import e2e_desktops_test as desktops
from e2e_inhibit_test import InhibitTest, ShellDialog, clients, inhibitors

N = int(os.environ.get("LOOP_N", "40"))


class LogoutLoop(InhibitTest):
    def tally(self, how, results):
        bad = [r for r in results if r[1:] != (0, "")]
        print(f"\n{how}: {len(results)} runs, {len(results) - len(bad)} with code 0 and empty stderr", file=sys.stderr)
        for r in bad:
            print(f"  run {r[0]}: code {r[1]} stderr {r[2]!r}", file=sys.stderr)
        sys.stderr.flush()

    def run_one(self, wayland):
        self.kill_started()
        desktop = self.quiet("gnome")
        dialog = ShellDialog(self, desktop)
        env = {}
        if wayland:
            env["SESSION_MANAGER"] = None
            _, way = self.start_weston()
            env.update(way)
        proc = self.start_in(desktop, "job=exit", "typedt=0", "dt=23:59", fake_time=MORNING, **env)
        try:
            if not wait_for(lambda: inhibitors(desktop), PATIENCE):
                return ("no hold", desktop.session_log()[-500:])
            if not wait_for(lambda: desktop.call("IsSessionRunning", reply="(b)") == (True,), PATIENCE):
                return ("not running", "")
            if wayland and not wait_for(lambda: "kyd32" in clients(desktop), PATIENCE):
                return ("not a client", desktop.session_log()[-800:])
            mark = dialog.mark()
            desktop.call("Logout", "(u)", [0])
            listed = dialog.wait_open(mark)
            dialog.confirm()
            try:
                out, err = proc.communicate(timeout=PATIENCE)
            except Exception:
                proc.kill()
                out, err = proc.communicate()
                return ("did not end", err + "\nSESSION LOG:" + desktop.session_log()[-1500:])
            return (proc.returncode, err, listed)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            desktop.close()

    def loop(self, how, wayland):
        results = []
        for i in range(N):
            started = time.monotonic()
            code, err, *rest = self.run_one(wayland)
            results.append((i, code, err))
            print(f"{how} run {i}: code {code} stderr {err!r} listed {rest} {time.monotonic() - started:.1f}s",
                  file=sys.stderr)
            sys.stderr.flush()
        self.tally(how, results)

    def test_gnome_xsmp(self):
        self.loop("gnome-session, XSMP", False)

    def test_native_wayland(self):
        self.loop("gnome-session, native Wayland", True)


if __name__ == "__main__":
    main()
