#!/usr/bin/python3
"""Measures kyd32 against a minimal Qt Widgets clock window, both built the same way, under Xvfb +
openbox with logind mocked on a private bus, and prints a table of medians and ratios.

    bench/bench.py KYD32 BASELINE [--runs 5] [--start-runs 30] [--seconds 60] [--firings 10] [--lag-seconds 30]
                                  [--start-only]

Nothing here can end a real session: the system bus is a private one with the logind mock.
"""
import argparse
import glob
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import dbus
import dbusmock
from Xlib import X, display as xdisplay, error as xerror
from Xlib.ext import damage

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from harness import FAKETIME_LIB, start_openbox, start_x_server  # noqa: E402  (the test desktop, shared)

class Desktop:
    """Xvfb with openbox, private system and session buses, logind mocked."""

    def __enter__(self):
        self.tmp = tempfile.mkdtemp(prefix="kyd32-bench-")
        self.xvfb = start_x_server()
        self.wm = start_openbox(self.tmp)
        self.x = xdisplay.Display()
        self.atoms = {name: self.x.intern_atom(name) for name in ("_NET_WM_PID", "WM_STATE", "_NET_WM_NAME",
                                                                   "UTF8_STRING")}
        dbusmock.DBusTestCase.start_system_bus()
        dbusmock.DBusTestCase.start_session_bus()
        # The mock logs each call with its time to the millisecond.
        self.logind_log = os.path.join(self.tmp, "logind.log")
        with open(self.logind_log, "w") as log:
            self.logind_proc, logind = dbusmock.DBusTestCase.spawn_server_template("logind", {}, stdout=log)
        self.logind = dbus.Interface(logind, dbusmock.MOCK_IFACE)
        return self

    def __exit__(self, *exc):
        for proc in (self.logind_proc, self.wm, self.xvfb):
            proc.terminate()
            proc.wait()
        for bus in ("system", "session"):
            pid = getattr(dbusmock.DBusTestCase, f"{bus}_bus_pid", None)
            if pid:
                dbusmock.DBusTestCase.stop_dbus(pid)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def call_times(self, method):
        with open(self.logind_log) as log:
            return [float(line.split()[0]) for line in log if line.split()[1:2] == [method]]

    @staticmethod
    def wait(predicate, timeout, step=0.005):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            value = predicate()
            if value:
                return value
            time.sleep(step)
        raise TimeoutError("gave up waiting")

    def environment(self, fake_offset=None):
        env = dict(os.environ)
        env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(dir=self.tmp)
        # Each start its own lock places, apart from any copy the developer runs.
        env["KYD32_LOCK_DIR"] = env["XDG_RUNTIME_DIR"]
        os.mkdir(os.path.join(env["KYD32_LOCK_DIR"], "tmp"))
        if fake_offset is not None:
            env.update(LD_PRELOAD=FAKETIME_LIB, FAKETIME="%+d" % fake_offset, FAKETIME_DONT_FAKE_MONOTONIC="1")
        return env

    def start(self, argv, fake_offset=None, env=None):
        env = env or self.environment(fake_offset)
        return subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def windows_of(self, pid):
        """Managed client windows of a process (those the window manager gave a WM_STATE)."""
        found = []

        def walk(window):
            try:
                prop = window.get_full_property(self.atoms["_NET_WM_PID"], X.AnyPropertyType)
                if prop and prop.value[0] == pid and window.get_full_property(self.atoms["WM_STATE"],
                                                                              X.AnyPropertyType):
                    found.append(window)
                for child in window.query_tree().children:
                    walk(child)
            except xerror.XError:
                pass

        walk(self.x.screen().root)
        return found

    def state(self, window):
        """('mapped' | 'iconic' | None, title)."""
        try:
            wm_state = window.get_full_property(self.atoms["WM_STATE"], X.AnyPropertyType)
            name = window.get_full_property(self.atoms["_NET_WM_NAME"], self.atoms["UTF8_STRING"])
            title = name.value.decode() if name else ""
            if wm_state and wm_state.value[0] == 3:
                return "iconic", title
            if window.get_attributes().map_state == X.IsViewable:
                return "mapped", title
        except xerror.XError:
            pass
        return None, ""


class StartWatch:
    """Start times as the X server reports them: from the exec of a program to the moment one of its
    managed windows is on the screen (viewable) or iconic, as a condition asks.

    It listens on its own connection for the structure of the root window (new top-level windows,
    frames mapped) and, on each new window, for its own mapping and property changes (WM_STATE from
    the window manager, the title, _NET_WM_PID). The windows are looked at again only when an event
    says something changed, so the watch costs the X server nothing between events; the time taken
    is the time the event was read."""

    EVENT_MASK = X.StructureNotifyMask | X.PropertyChangeMask

    def __init__(self, desk):
        self.desk = desk
        self.x = xdisplay.Display()
        self.atoms = {name: self.x.intern_atom(name) for name in ("_NET_WM_PID", "WM_STATE", "_NET_WM_NAME",
                                                                   "UTF8_STRING")}
        self.x.damage_query_version()
        self.x.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.x.sync()

    def close(self):
        self.x.close()

    def events(self, until):
        """Yields (event, time read) until the monotonic time `until`."""
        fd = self.x.fileno()
        while True:
            while self.x.pending_events():
                yield self.x.next_event(), time.monotonic()
            left = until - time.monotonic()
            if left <= 0:
                return
            select.select([fd], [], [], left)

    def pid_of(self, window):
        try:
            prop = window.get_full_property(self.atoms["_NET_WM_PID"], X.AnyPropertyType)
            return prop.value[0] if prop else None
        except xerror.XError:
            return None

    def state(self, window):
        """('mapped' | 'iconic' | None, title) of a managed window."""
        try:
            wm_state = window.get_full_property(self.atoms["WM_STATE"], X.AnyPropertyType)
            if not wm_state:
                return None, ""
            name = window.get_full_property(self.atoms["_NET_WM_NAME"], self.atoms["UTF8_STRING"])
            title = name.value.decode() if name else ""
            if wm_state.value[0] == 3:
                return "iconic", title
            if wm_state.value[0] == 1 and window.get_attributes().map_state == X.IsViewable:
                return "mapped", title
        except xerror.XError:
            pass
        return None, ""

    def time_to(self, argv, condition, timeout=20):
        """Seconds from the exec of argv until one of its windows meets condition(state, title); a
        condition marked `painted` also waits for the program's first drawing in that window (the X
        server's DAMAGE report of it)."""
        while self.x.pending_events():
            self.x.next_event()
        env = self.desk.environment()
        started = time.monotonic()
        proc = self.desk.start(argv, env=env)
        new = []     # top-level windows made since the start, whoever made them
        ours = set()  # their ids, of those that carry the process's pid
        painted = getattr(condition, "painted", False)
        drawn = set()  # ids of the new windows drawn in
        found = None
        try:
            changed_at = None
            for event, read_at in self.events(started + timeout):
                if event.type == X.CreateNotify:
                    window = event.window
                    window.change_attributes(event_mask=self.EVENT_MASK)
                    if painted:
                        window.damage_create(damage.DamageReportNonEmpty)
                    new.append(window)
                    changed_at = read_at  # it may have been mapped before it was watched
                elif painted and event.type == self.x.extension_event.DamageNotify:
                    drawn.add(event.drawable.id)
                    changed_at = read_at
                elif event.type in (X.MapNotify, X.UnmapNotify, X.PropertyNotify, X.ReparentNotify):
                    changed_at = read_at
                if changed_at is None or self.x.pending_events():
                    continue  # look once the burst of events is read
                for window in new:
                    if window.id not in ours and self.pid_of(window) == proc.pid:
                        ours.add(window.id)
                if any(condition(*self.state(w)) and (w.id in drawn or not painted) for w in new if w.id in ours):
                    found = changed_at - started
                    break
                changed_at = None
            if found is None:
                raise TimeoutError(f"no window of {argv[0]} came within {timeout} s")
            return found
        finally:
            proc.kill()
            proc.wait()
            self.wait_gone(ours)

    def wait_gone(self, ids, timeout=10):
        """Waits for the windows of a killed program to be destroyed, so that the window manager is
        done with them before the next start."""
        left = set(ids)
        if not left:
            return
        for event, _ in self.events(time.monotonic() + timeout):
            if event.type == X.DestroyNotify:
                left.discard(event.window.id)
                if not left:
                    return


def proc_cpu(pid):
    """Seconds on a CPU of the threads running now, to the nanosecond (the tick counts of
    /proc/PID/stat are too coarse for a process that wakes once a second)."""
    total = 0
    for schedstat in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        with open(schedstat) as f:
            total += int(f.read().split()[0])
    return total / 1e9


def proc_switches(pid):
    total = 0
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        with open(status) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def proc_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def xdotool(*args):
    subprocess.run(["xdotool", *args], capture_output=True)


def timer_minutes():
    """A timer job that stays armed through the measurement: ten hours, or less so as to end before
    midnight, which a timer cannot pass (the program would show its error box instead)."""
    now = time.localtime()
    left = 24 * 60 - (now.tm_hour * 60 + now.tm_min)
    if left < 10:
        sys.exit("too close to midnight for a timer job; run again after 00:00")
    return str(min(600, left - 5))


def start_cases(kyd32, baseline):
    """What each start waits for: kyd32's main window on the screen against the baseline's, and
    kyd32 started with a job (iconic, captioned with the job) against the baseline started minimised."""
    mapped = lambda state, title: state == "mapped"
    iconic_job = lambda state, title: state == "iconic" and title.startswith("Exit ")
    iconic = lambda state, title: state == "iconic"
    return {
        "mapped": (([kyd32], mapped), ([baseline], mapped)),
        "iconic": (([kyd32, "job=exit", "typedt=1", "dt=" + timer_minutes()], iconic_job),
                   ([baseline, "--minimized"], iconic)),
    }


def shown_and_drawn(state, title):
    return state == "mapped"


shown_and_drawn.painted = True


def paint_case(kyd32, baseline):
    """Each program's main window on the screen with the program's first drawing in it: what a user
    sees of the window's content. The window manager may map a window well before the program has
    laid out and drawn its texts; the start figures above end at the map."""
    return (([kyd32], shown_and_drawn), ([baseline], shown_and_drawn))


def start_times(time_to, cases, runs):
    """The start times of each case, kyd32's and the baseline's, `runs` of each.

    The two programs take turns start by start, so that a change of the machine's load weighs on
    both alike; a first round that warms the caches is not counted."""
    times = {name: ([], []) for name in cases}
    for run in range(runs + 1):
        for name, pair in cases.items():
            for (argv, condition), found in zip(pair, times[name]):
                seconds = time_to(argv, condition)
                if run:
                    found.append(seconds)
    return times


def quartiles(values):
    q1, median, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, median, q3


def start_report(times):
    """Lines with the median of each start figure beside its spread, and the ratio's spread taken
    over the runs (kyd32's start divided by the baseline's of the same turn)."""
    lines = []
    for name, (mine, base) in times.items():
        ratios = [m / b for m, b in zip(mine, base)]
        for who, values in (("kyd32", mine), ("baseline", base)):
            q1, median, q3 = quartiles(values)
            lines.append(f"start -> {name:8} {who:8}  median {median * 1000:6.1f} ms   quartiles {q1 * 1000:6.1f} -"
                         f" {q3 * 1000:6.1f}   range {min(values) * 1000:6.1f} - {max(values) * 1000:6.1f}")
        q1, median, q3 = quartiles(ratios)
        lines.append(f"start -> {name:8} ratio     of medians {statistics.median(mine) / statistics.median(base):5.2f}"
                     f"     per turn: median {median:4.2f}, quartiles {q1:4.2f} - {q3:4.2f}")
    return lines


def steady_state(desk, kyd32, baseline, runs, seconds):
    """CPU, wake-ups and memory of `runs` copies of each program over `seconds`, shown then minimised."""
    armed = [kyd32, "job=exit", "typedt=1", "dt=" + timer_minutes(), "q=false"]
    procs = {"kyd32": [desk.start(armed) for _ in range(runs)],
             "baseline": [desk.start([baseline]) for _ in range(runs)]}
    all_procs = procs["kyd32"] + procs["baseline"]
    windows = {p.pid: desk.wait(lambda p=p: desk.windows_of(p.pid), 20)[0] for p in all_procs}
    for p in procs["kyd32"]:
        xdotool("windowactivate", "--sync", str(windows[p.pid].id))
    results = {}
    for phase in ("shown", "minimised"):
        if phase == "minimised":
            for p in all_procs:
                xdotool("windowminimize", "--sync", str(windows[p.pid].id))
        time.sleep(2)
        before = {p.pid: (proc_cpu(p.pid), proc_switches(p.pid)) for p in all_procs}
        time.sleep(seconds)
        for name, group in procs.items():
            cpu = [proc_cpu(p.pid) - before[p.pid][0] for p in group]
            wakeups = [(proc_switches(p.pid) - before[p.pid][1]) / seconds for p in group]
            results[(name, "cpu " + phase)] = statistics.median(cpu)
            results[(name, "wake-ups/s " + phase)] = statistics.median(wakeups)
    for name, group in procs.items():
        results[(name, "peak RSS")] = statistics.median(proc_kib(p.pid, "VmHWM") for p in group)
        results[(name, "RSS after")] = statistics.median(proc_kib(p.pid, "VmRSS") for p in group)
    for p in all_procs:
        p.kill()
        p.wait()
    return results


def clock_lag(desk, kyd32, seconds):
    """Seconds from each turn of the system clock's second to the repaint of the clock line.

    The X server reports every drawing into the window (DAMAGE) with its own time, which is the
    monotonic clock in milliseconds; that is turned into the wall clock's time here. Each burst of
    drawing after a quiet spell is one new clock line (nothing else changes in a window left alone),
    and its lag is how far into its second it came."""
    proc = desk.start([kyd32])
    x = xdisplay.Display()
    try:
        window = desk.wait(lambda: [w for w in desk.windows_of(proc.pid) if desk.state(w)[0] == "mapped"], 20)[0]
        x.damage_query_version()
        x.create_resource_object("window", window.id).damage_create(damage.DamageReportRawRectangles)
        x.sync()
        time.sleep(1.5)  # the first show's own drawing is over
        while x.pending_events():
            x.next_event()
        lags = []
        last = 0.0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if not x.pending_events():
                time.sleep(0.002)
                continue
            event = x.next_event()
            if event.type != x.extension_event.DamageNotify:
                continue
            # The server's 32-bit millisecond count, placed on this process's monotonic clock.
            now_mono, now_wall = time.monotonic(), time.time()
            ago = ((int(now_mono * 1000) & 0xFFFFFFFF) - event.timestamp) & 0xFFFFFFFF
            drawn_mono = now_mono - ago / 1000
            if drawn_mono - last > 0.3:
                wall = now_wall - (now_mono - drawn_mono)
                lags.append(wall - int(wall))
            last = drawn_mono
        return lags
    finally:
        x.close()
        proc.kill()
        proc.wait()


def firing_latency(desk, kyd32, firings):
    """Seconds from the start of the execution minute (on the program's clock) to the request."""
    late = []
    minute = time.mktime(time.strptime("2026-12-14 17:00:00", "%Y-%m-%d %H:%M:%S"))
    for run in range(firings):
        offset = round(minute - 3 - time.time())  # the program starts at 16:59:57
        proc = desk.start([kyd32, "job=exit", "typedt=0", "dt=17:00", "q=false"], fake_offset=offset)
        stamp = desk.wait(lambda: desk.call_times("PowerOff")[run:], 15, 0.05)[0]
        late.append(stamp + offset - minute)
        proc.wait(timeout=40)
    return late


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kyd32")
    parser.add_argument("baseline")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--start-runs", type=int, default=30, help="starts of each program in each case")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--firings", type=int, default=10)
    parser.add_argument("--lag-seconds", type=float, default=30)
    parser.add_argument("--start-only", action="store_true", help="measure the start times alone")
    args = parser.parse_args()

    load_before = os.getloadavg()[0]
    with Desktop() as desk:
        watch = StartWatch(desk)
        try:
            cases = start_cases(args.kyd32, args.baseline)
            cases["drawn in"] = paint_case(args.kyd32, args.baseline)
            times = start_times(watch.time_to, cases, args.start_runs)
        finally:
            watch.close()
        starts = {name: (statistics.median(mine), statistics.median(base)) for name, (mine, base) in times.items()}
        if args.start_only:
            print(f"load average {load_before:.2f} before, {os.getloadavg()[0]:.2f} after; {os.cpu_count()} cores")
            print("\n".join(start_report(times)))
            return 0
        steady = steady_state(desk, args.kyd32, args.baseline, args.runs, args.seconds)
        late = firing_latency(desk, args.kyd32, args.firings)
        lags = clock_lag(desk, args.kyd32, args.lag_seconds)

    # (measure, kyd32, baseline or None, the most the ratio may be, the most the figure may be)
    rows = [
        ("start -> main window mapped (s)", *starts["mapped"], 1.15, None),
        ("start -> iconic with job caption (s)", *starts["iconic"], 1.15, None),
        ("start -> window shown and drawn in (s)", *starts["drawn in"], None, None),
        ("peak RSS, VmHWM (KiB)", steady[("kyd32", "peak RSS")], steady[("baseline", "peak RSS")], 1.3, None),
        ("RSS after %gs x2 armed (KiB)" % args.seconds, steady[("kyd32", "RSS after")],
         steady[("baseline", "RSS after")], None, None),
        ("CPU over %gs, shown (s)" % args.seconds, steady[("kyd32", "cpu shown")],
         steady[("baseline", "cpu shown")], 1.2, None),
        ("CPU over %gs, minimised (s)" % args.seconds, steady[("kyd32", "cpu minimised")],
         steady[("baseline", "cpu shown")], 0.5, None),
        ("wake-ups/s, shown", steady[("kyd32", "wake-ups/s shown")], steady[("baseline", "wake-ups/s shown")],
         None, None),
        ("wake-ups/s, minimised", steady[("kyd32", "wake-ups/s minimised")],
         steady[("baseline", "wake-ups/s minimised")], None, None),
        ("firings before the minute begins", sum(v < 0 for v in late), None, None, 0),
        ("firing after the minute begins, median (s)", statistics.median(late), None, None, 0.05),
        ("firing after the minute begins, max (s)", max(late), None, None, 0.10),
        ("clock line after the second, median (s)", statistics.median(lags) if lags else float("inf"), None, None,
         0.05),
        ("clock line after the second, max (s)", max(lags) if lags else float("inf"), None, None, 0.05),
    ]
    print(f"kyd32 against a minimal Qt clock window; {os.cpu_count()} cores; "
          f"load average {load_before:.2f} before, {os.getloadavg()[0]:.2f} after")
    print(f"start times: medians of {args.start_runs} starts of each, kyd32 and the baseline in turn, from the "
          "exec to the X server's event that puts the window on the screen (or iconic), or, for \"drawn in\", "
          "that reports the program's first drawing in it; the rest: medians of "
          f"{args.runs} copies")
    print(f"{'measure':44} {'kyd32':>10} {'baseline':>10} {'ratio':>7} {'target':>10}  met")
    for name, mine, base, most_ratio, most in rows:
        base_text = ratio_text = target_text = verdict = ""
        if base is not None:
            ratio = mine / base if base else float("inf") if mine else 1.0
            base_text, ratio_text = f"{base:10.3f}", f"{ratio:7.2f}"
            if most_ratio is not None:
                target_text, verdict = f"<= {most_ratio:.2f}x", "yes" if ratio <= most_ratio else "NO"
        if most is not None:
            target_text, verdict = f"<= {most:.2f}", "yes" if mine <= most else "NO"
        print(f"{name:44} {mine:10.3f} {base_text:>10} {ratio_text:>7} {target_text:>10}  {verdict}")
    print(f"firing latency over {len(late)} firings (s): min {min(late):.3f}, "
          + ", ".join(f"{v:.3f}" for v in late))
    print(f"clock line over {len(lags)} seconds (s): min {min(lags, default=0):.3f}, "
          f"share within 0.05 s {sum(v <= 0.05 for v in lags) / max(1, len(lags)):.2f}")
    print("(CPU while minimised is compared with the baseline's while shown.)")
    print("\n".join(start_report(times)))


if __name__ == "__main__":
    sys.exit(main())
