#!/usr/bin/env python3
"""A whole simulated day with one event for every minute, and a day across a
month end: every event runs exactly once, in order, never early."""

import unittest

import fault_helpers as fh
import tempolet_e2e as t

t.require("tempolet", faketime=True)

# Seconds that CTest gives each case (list_cases.py reads it): a simulation may take 210 s.
CASE_TIMEOUT = 300

# A fake minute lasts 20 ms: a day takes about half a minute. Measured: every
# event still runs, and within a few fake seconds of its minute.
SPEED = 3000
DAY = range(24 * 60)


class SimulatedDay(unittest.TestCase):
    def check(self, sim, expected_runs):
        print(sim.figures())
        self.assertEqual(sim.exit_code, 1)
        self.assertEqual(sim.runs, expected_runs, "each event once, in order")
        commands = [line[5] for line in sim.executing]
        self.assertEqual(commands, ["echo %s >> runs.txt" % label for label in expected_runs])

    def test_every_minute_of_a_day(self):
        # 1,440 events for 5 January; the clock starts three hours before.
        events = fh.minute_events("5-Jan", DAY)
        labels = [label for label, _ in events]
        sim = fh.Simulation([line for _, line in events], "2024-01-04 21:00:00", SPEED, "UTC",
                            labels)
        self.check(sim, labels)
        late = sim.lateness(2024, {label: (1, 5) for label in labels})
        print("lateness: at most %d s, on average %.2f s" % (max(late), sum(late) / len(late)))
        self.assertGreaterEqual(min(late), 0, "no event runs before its minute")

    def test_a_day_across_the_end_of_february_in_a_leap_year(self):
        # File order: the morning of 1 March first, then the afternoon of
        # 29 February; the run order follows the calendar.
        march = fh.minute_events("1-Mar", range(0, 12 * 60))
        february = fh.minute_events("29-Feb", range(12 * 60, 24 * 60))
        runs = [label for label, _ in february + march]
        sim = fh.Simulation([line for _, line in march + february], "2024-02-29 09:00:00", SPEED,
                            "UTC", runs)
        self.check(sim, runs)
        dates = {label: (3, 1) for label, _ in march}
        dates.update({label: (2, 29) for label, _ in february})
        late = sim.lateness(2024, dates)
        print("lateness: at most %d s, on average %.2f s" % (max(late), sum(late) / len(late)))
        self.assertGreaterEqual(min(late), 0, "no event runs before its minute")


if __name__ == "__main__":
    t.main()
