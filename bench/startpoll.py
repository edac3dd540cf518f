#!/usr/bin/python3
"""A second opinion on the benchmark's start times, taken another way: from the exec of a program to
its first managed window that is viewable (or iconic, as the case asks), found by asking the X server
every 2 ms instead of listening to its events.

    bench/startpoll.py KYD32 BASELINE [--runs 20]

Same desktop and same cases as bench/bench.py (Xvfb + openbox, logind mocked on a private bus), kyd32
and the baseline in turn. Each poll reads the window manager's list of managed windows
(_NET_CLIENT_LIST on the root) and looks only at the new windows of the process started, so that a
poll costs the X server a few requests, not a walk of the whole tree.
"""
import argparse
import os
import sys
import time

from Xlib import X, display as xdisplay, error as xerror

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import Desktop, start_cases, start_report, start_times  # noqa: E402

POLL = 0.002


class StartPoll:
    def __init__(self, desk):
        self.desk = desk
        self.x = xdisplay.Display()
        self.root = self.x.screen().root
        self.atoms = {name: self.x.intern_atom(name) for name in ("_NET_CLIENT_LIST", "_NET_WM_PID", "WM_STATE",
                                                                   "_NET_WM_NAME", "UTF8_STRING")}

    def close(self):
        self.x.close()

    def prop(self, window, name, kind=X.AnyPropertyType):
        prop = window.get_full_property(self.atoms[name], kind)
        return prop.value if prop else None

    def managed(self):
        return self.prop(self.root, "_NET_CLIENT_LIST") or []

    def state(self, window):
        """('mapped' | 'iconic' | None, title)."""
        try:
            wm_state = self.prop(window, "WM_STATE")
            if not wm_state:
                return None, ""
            name = self.prop(window, "_NET_WM_NAME", self.atoms["UTF8_STRING"])
            title = bytes(name).decode() if name else ""
            if wm_state[0] == 3:
                return "iconic", title
            if wm_state[0] == 1 and window.get_attributes().map_state == X.IsViewable:
                return "mapped", title
        except xerror.XError:
            pass
        return None, ""

    def time_to(self, argv, condition, timeout=20):
        env = self.desk.environment()
        started = time.monotonic()
        proc = self.desk.start(argv, env=env)
        ours = set()  # ids of managed windows that carry the process's pid
        try:
            while time.monotonic() - started < timeout:
                polled = time.monotonic()
                for wid in self.managed():
                    window = self.x.create_resource_object("window", wid)
                    if wid not in ours:
                        # A window id can come again soon after its window went: ask each time.
                        try:
                            pid = self.prop(window, "_NET_WM_PID")
                        except xerror.XError:
                            continue
                        if not pid or pid[0] != proc.pid:
                            continue
                        ours.add(wid)
                    if condition(*self.state(window)):
                        return polled - started
                time.sleep(max(0.0, POLL - (time.monotonic() - polled)))
            raise TimeoutError(f"no window of {argv[0]} came within {timeout} s")
        finally:
            proc.kill()
            proc.wait()
            # The window manager lets the killed program's windows go before the next start.
            end = time.monotonic() + 10
            while ours & set(self.managed()) and time.monotonic() < end:
                time.sleep(POLL)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kyd32")
    parser.add_argument("baseline")
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    load_before = os.getloadavg()[0]
    with Desktop() as desk:
        poll = StartPoll(desk)
        try:
            times = start_times(poll.time_to, start_cases(args.kyd32, args.baseline), args.runs)
        finally:
            poll.close()
    print(f"polling every {POLL * 1000:g} ms; {args.runs} starts of each; load average {load_before:.2f} before, "
          f"{os.getloadavg()[0]:.2f} after; {os.cpu_count()} cores")
    print("\n".join(start_report(times)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
