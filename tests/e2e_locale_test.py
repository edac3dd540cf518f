"""A timer in a 12-hour locale whose am/pm words are not UTF-8, end to end: the real binary, its clock
moved by faketime through a file, logind mocked."""
import os
import time

from harness import FAKETIME_LIB, DesktopTestCase, main, wait_for

# A 12-hour locale in a legacy character set, and its word for the afternoon: glibc 2.41 gave
# el_GR a 24-hour clock, ar_EG's is still a 12-hour one.
GLIBC = tuple(int(n) for n in os.confstr("CS_GNU_LIBC_VERSION").split()[1].split(".")[:2])
LOCALE, AFTERNOON = ("el_GR.ISO-8859-7", "μμ") if GLIBC < (2, 41) else ("ar_EG.ISO-8859-6", "م")


class LegacyCharsetLocaleTest(DesktopTestCase):
    def test_timer_shows_its_minute_in_the_locales_words_and_fires_then_not_hours_early(self):
        clock = os.path.join(self.tmp, "faketime")
        armed_offset = self.set_clock(clock, "2026-12-14 14:00:30")
        proc = self.start("job=exit", "typedt=1", "dt=30", "q=false", LC_ALL=LOCALE,
                          LD_PRELOAD=FAKETIME_LIB, FAKETIME_TIMESTAMP_FILE=clock, FAKETIME_NO_CACHE="1",
                          FAKETIME_DONT_FAKE_MONOTONIC="1")
        window = self.window("Exit 02:30:00 .*", pid=proc.pid, timeout=30)
        self.assertIn(f'"Exit 02:30:00 {AFTERNOON}"', self.prop(window, "_NET_WM_ICON_NAME"))

        # Two seconds before the minute: the job must fire only once the clock reaches it.
        late_offset = self.set_clock(clock, "2026-12-14 14:29:58")
        moved = time.time()
        self.assertTrue(wait_for(self.calls, 30))
        stamp = self.call_time("PowerOff")
        fired = stamp + (armed_offset if stamp < moved else late_offset)
        self.assertGreaterEqual(fired, self.epoch("2026-12-14 14:30:00"))
        self.assertEqual(self.exits(proc, 20)[0], 0)
        self.assertEqual([m for _, m, _ in self.calls()], ["PowerOff"])


if __name__ == "__main__":
    main()
