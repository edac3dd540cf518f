#!/usr/bin/python3
"""Makes docs/locale-<locale>-idle.png, -armed.png and -error.png for ru_RU.UTF-8, en_US.UTF-8 and C.

kyd32 runs as a dry run with no buses at all (nothing can be ended), under its own Xvfb and openbox,
with its clock started at 10:31:00 so that a 12-hour locale writes its longest times (10:31:00 AM).
  armed: a timer of 14 minutes, started from the command line;
  idle:  the same job after Enter on Stop (the fields keep the last job's times);
  error: the Error box for the timer "<b>12a", on the whole screen.
Run it from a built tree (scripts/build.sh first). Locale names as arguments take the place of the
three; LOCPATH finds locales compiled elsewhere (localedef -i fa_IR -f UTF-8 DIR/fa_IR.UTF-8)."""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests"))
from harness import FAKETIME_LIB, start_openbox, start_x_server, wait_for  # noqa: E402

LOCALES = {"ru_RU.UTF-8": "ru_RU", "en_US.UTF-8": "en_US", "C": "C"}
if len(sys.argv) > 1:
    LOCALES = {locale: locale.split(".")[0] for locale in sys.argv[1:]}
BINARY = os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"), "kyd32")
DOCS = os.path.join(ROOT, "docs")


def x(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def window(pattern, pid, timeout=30, shown=True):
    """A managed window of pid whose title matches pattern; shown: on the screen, not iconic."""
    def found():
        for w in x("xdotool", "search", "--all", "--pid", str(pid), "--name", pattern).split():
            state = x("xprop", "-id", w, "WM_STATE")
            if "window state: Normal" in state and "IsViewable" in x("xwininfo", "-id", w):
                return w
            if not shown and "window state: Iconic" in state:
                return w
        return None
    w = wait_for(found, timeout)
    if not w:
        ids = x("xdotool", "search", "--all", "--pid", str(pid), "--name", "").split()
        names = [x("xdotool", "getwindowname", i).strip() for i in ids]
        raise RuntimeError(f"no window {pattern!r} among {names}")
    return w


def pixel(w, px, py):
    out = x("import", "-window", w, "-crop", f"1x1+{px}+{py}", "-depth", "8", "txt:-")
    return out.split()[-2] if "#" in out else None


def frame(w):
    """(left, top, width, height) of the window with its frame."""
    info = x("xwininfo", "-id", w)
    value = lambda key: int(info.split(key)[1].split()[0])
    left, right, top, bottom = (int(v) for v in x("xprop", "-id", w, "_NET_FRAME_EXTENTS").split("=")[1].split(","))
    return (value("Absolute upper-left X:") - left, value("Absolute upper-left Y:") - top,
            value("Width:") + left + right, value("Height:") + top + bottom)


def centred(w):
    left, top, width, height = frame(w)
    return abs(left + width / 2 - 512) <= 1 and abs(top + height / 2 - 384) <= 1


def shoot_framed(w, path):
    """The window with its frame."""
    left, top, width, height = frame(w)
    geometry = "%dx%d+%d+%d" % (width, height, left, top)
    subprocess.run(["import", "-window", "root", "-crop", geometry, "+repage", path], check=True)


def main():
    work = tempfile.mkdtemp(prefix="kyd32-shots-")
    xvfb = start_x_server()
    wm = start_openbox(work)
    procs = []
    env = dict(os.environ, XDG_RUNTIME_DIR=work, KYD32_DRY_RUN="1",
               DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(work, "none"),
               DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(work, "none"),
               LD_PRELOAD=FAKETIME_LIB, FAKETIME="@2026-12-14 10:31:00", FAKETIME_DONT_FAKE_MONOTONIC="1")
    env.pop("LC_TIME", None)

    def start(locale, *keys):
        proc = subprocess.Popen([BINARY, *keys], env=dict(env, LC_ALL=locale),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(proc)
        return proc

    def end(proc):
        proc.kill()
        proc.wait()

    try:
        os.makedirs(DOCS, exist_ok=True)
        for locale, name in LOCALES.items():
            proc = start(locale, "job=exit", "typedt=1", "dt=14")
            w = window("^Exit ", proc.pid, shown=False)  # started minimised
            x("xdotool", "windowactivate", "--sync", w)
            if not wait_for(lambda: "IsViewable" in x("xwininfo", "-id", w), 30):
                raise RuntimeError("not restored")
            # The clock line is red once armed; inside it, off its text.
            if not wait_for(lambda: pixel(w, 147, 211) == "#FF0000", 20):
                raise RuntimeError("not armed")
            shoot_framed(w, os.path.join(DOCS, f"locale-{name}-armed.png"))
            # From the check box back over "?" to Stop, and Enter.
            x("xdotool", "key", "--window", w, "shift+Tab", "shift+Tab", "Return")
            if not wait_for(lambda: pixel(w, 147, 211) == "#C0C0C0", 20):
                raise RuntimeError("not stopped")
            shoot_framed(w, os.path.join(DOCS, f"locale-{name}-idle.png"))
            end(proc)

            proc = start(locale, "job=exit", "typedt=1", "dt=<b>12a")
            box = window("^Error$", proc.pid)
            wait_for(lambda: centred(box), 20)
            subprocess.run(["import", "-window", "root", os.path.join(DOCS, f"locale-{name}-error.png")], check=True)
            end(proc)
            print(f"docs/locale-{name}-idle.png docs/locale-{name}-armed.png docs/locale-{name}-error.png")
    finally:
        for proc in procs:
            if proc.poll() is None:
                end(proc)
        for proc in (wm, xvfb):
            proc.terminate()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
