#!/usr/bin/env python3
"""The spring-forward and fall-back days of Europe/Berlin, one event for every
minute: every event runs exactly once and in file order, also those whose
minute the clock skips or passes twice, and none before the wall time it names."""

import os
import unittest

import fault_helpers as fh
import tempolet_e2e as t

t.require("tempolet", faketime=True)

# Seconds that CTest gives each case (list_cases.py reads it): a simulation may take 210 s.
CASE_TIMEOUT = 300

SPEED = 3000  # see test_simulated_day
# The zone's data when installed, else the rule with the same transitions.
BERLIN = ("Europe/Berlin" if os.path.exists("/usr/share/zoneinfo/Europe/Berlin")
          else "CET-1CEST,M3.5.0,M10.5.0/3")


class DaylightSavingDays(unittest.TestCase):
    def run_day(self, rule, start, year, month, day):
        events = fh.minute_events(rule, range(24 * 60))
        labels = [label for label, _ in events]
        sim = fh.Simulation([line for _, line in events], start, SPEED, BERLIN, labels)
        print(sim.figures())
        self.assertEqual(sim.exit_code, 1)
        self.assertEqual(sim.runs, labels, "each event once, in file order")
        self.assertEqual([line[5] for line in sim.executing],
                         ["echo %s >> runs.txt" % label for label in labels])
        late = sim.lateness(year, {label: (month, day) for label in labels})
        return labels, late

    def test_spring_forward_31_march_2024(self):
        labels, late = self.run_day("31-Mar", "2024-03-30 21:00:00", 2024, 3, 31)
        # 02:00 to 02:59 do not exist that night: those events all come due at
        # the end of the gap, 03:00, and run then one after another in file
        # order, with the events of 03:00 and after behind them. None runs
        # before its minute on the clock, nor a gap event before 03:00.
        by_label = dict(zip(labels, late))
        gap = ["31-Mar-02%02d" % m for m in range(60)]
        early = [label for m, label in enumerate(gap) if by_label[label] < (60 - m) * 60]
        self.assertEqual(early, [], "gap events run before 03:00")
        self.assertGreaterEqual(min(late), 0)
        print("gap events ran %d to %d s after 03:00; the 03:00 event %d s late; most late: %d s"
              % (by_label[gap[0]] - 3600, by_label[gap[-1]] - 60, by_label["31-Mar-0300"],
                 max(late)))

    def test_fall_back_27_october_2024(self):
        labels, late = self.run_day("27-Oct", "2024-10-26 21:00:00", 2024, 10, 27)
        # The clock passes 02:00 to 02:59 twice; each of those events runs
        # once (above), none before its minute on the clock.
        odd = [(label, s) for label, s in zip(labels, late) if not 0 <= s < 60]
        print("runs not within their minute on the clock: %d %s" % (len(odd), odd[:5]))
        self.assertGreaterEqual(min(late), 0)


if __name__ == "__main__":
    t.main()
