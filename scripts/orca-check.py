#!/usr/bin/python3
"""Runs Orca over kyd32 on a private desktop and prints what Orca says at each Tab stop of the main
window, after Start and Stop, and in the About window.

Everything is private: Xvfb with openbox, the session and system buses (logind mocked), the
accessibility bus, Orca's own home and settings; no speech server (Orca logs each utterance and
speaks none). Needs a build (build/ or KYD32_BIN_DIR) and the test packages (scripts/deps.sh test) and
orca.
    scripts/orca-check.py
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
os.environ.setdefault("KYD32_BIN_DIR", os.path.join(HERE, "..", "build"))

import e2e_access_test  # noqa: E402
from e2e_access_test import CHECK_BOX, MAIN  # noqa: E402
from harness import MORNING, PATIENCE, wait_for  # noqa: E402


class OrcaCheck(e2e_access_test.AccessibilityTest):
    def setUp(self):
        super().setUp()
        self.home = tempfile.mkdtemp(prefix="kyd32-orca-")
        self.log = os.path.join(self.home, "orca-debug.out")
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_DATA_HOME=os.path.join(self.home, "data"), XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   XDG_RUNTIME_DIR=self.tmp, SPEECHD_CMD="/bin/false", GSETTINGS_BACKEND="memory")
        env.pop("AT_SPI_BUS_ADDRESS", None)  # through the session bus, as on a desktop
        self.orca = subprocess.Popen(["orca", "--replace", "--disable", "speech", "-u", os.path.join(self.home, "prefs"),
                                      "--debug-file", self.log], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(wait_for(lambda: "ORCA: Starting" in self.read() or
                                 "EVENT MANAGER: Starting" in self.read(), PATIENCE), self.read()[-2000:])

    def tearDown(self):
        self.orca.terminate()
        self.orca.wait()
        shutil.copy(self.log, os.path.join(os.environ["KYD32_BIN_DIR"], "orca-debug.out"))
        super().tearDown()
        shutil.rmtree(self.home, ignore_errors=True)

    def read(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def said(self):
        return re.findall(r"SPEECH OUTPUT: '([^']*)'", self.read())

    def says(self, text, since):
        """Waits until Orca has said something that contains text, after utterance number since."""
        if not wait_for(lambda: any(text in u for u in self.said()[since:]), PATIENCE, step=0.1):
            self.fail(f"Orca did not say {text!r}; it said {self.said()[since:]}")

    def step(self, keys, expected, report):
        since = len(self.said())
        self.press(MAIN if keys[0] != "About" else "About", *keys[1:], pid=self.proc.pid)
        for text in expected:
            self.says(text, since)
        report.append((" ".join(keys[1:]), [u for u in self.said()[since:] if u.strip()]))

    def test_orca_speaks_each_stop(self):
        self.proc = self.start(fake_time=MORNING)
        self.window(MAIN, pid=self.proc.pid)
        self.application(self.proc)
        report = []
        for name in ["DT =", "Заморозить", "Выход из Windows", "Старт", "Закрыть программу", "Справка", CHECK_BOX]:
            self.step(["main", "Tab"], [name], report)
        # Timer mode, 30 minutes, Start; Stop; then the About window.
        self.step(["main", "Tab", "Tab", "Up", "Up"], ["таймер"], report)
        self.step(["main", "shift+Tab", "ctrl+a", "3", "0"], ["минуты", "0"], report)
        self.step(["main", "Tab", "Tab", "Tab", "Return"], ["Стоп", "Exit 10:30"], report)
        self.step(["main", "Return"], ["Старт"], report)
        self.step(["main", "Tab", "Tab", "Return"], ["About", "Справка", "Программа предназначена"], report)
        self.step(["About", "Tab"], ["OK"], report)
        for keys, utterances in report:
            print(f"{keys:28} -> {' | '.join(utterances)}")


if __name__ == "__main__":
    unittest.main(defaultTest="OrcaCheck.test_orca_speaks_each_stop", verbosity=2)
