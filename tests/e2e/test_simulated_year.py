#!/usr/bin/env python3
"""A simulated year of a mixed event file (weekdays, last Fridays, the 31st,
29 February, weekends and a day number, and rules whose later file place beats
an earlier time): the runs are exactly those that tempolet-check --next lists,
in its order, none before its moment."""

import datetime
import time
import unittest

import fault_helpers as fh
import tempolet_e2e as t

t.require("tempolet", "tempolet-check", faketime=True)

# Seconds that CTest gives each case (list_cases.py reads it): the year alone may take 300 s.
CASE_TIMEOUT = 420

# A fake day lasts about 0.3 s: the year takes a little under two minutes.
# Commands then run some fake minutes late, which changes no run order.
SPEED = 300_000
START = "2023-12-29 17:00:00"  # 27 fake hours before the first run
EVENTS = [
    ("Weekdays", "Week", "08:00"),
    ("Last Friday", "Fri,5", "16:00"),
    ("The 31st", "31", "12:00"),
    ("Leap day", "29-Feb", "10:00"),
    ("Weekend, 15th", "WeekEnd|15", "20:00"),
    ("Jan Mondays", "Mon-Jan", "07:00"),
    ("First Sunday", "Sun,1", "09:30"),
    ("Tue, early", "Tue", "06:00"),
]
TEXT = "LogFile year.log\n" + "".join(
    '"%s" %s %s "echo %d >> runs.txt" V\n' % (name, rule, hhmm, n)
    for n, (name, rule, hhmm) in enumerate(EVENTS, 1))


def expected_runs(d):
    """(moment, event number) of the runs from START on, by tempolet-check."""
    r = t.run_check(["events.cfg", "--next", "1000", "--from", START[:16]], cwd=d.path)
    r.check_returncode()
    return [(row.local, row.number) for row in t.check_rows(r.stdout)]


def logged_runs(log):
    """(moment, event number) of every " Executing" line; the year is counted
    from the start's, one more at every turn from December to January."""
    year, last_month, runs = 2023, 12, []
    for day, month, hh, mm, ss, command in fh.executing_lines(log):
        number = fh.MONTHS.index(month) + 1
        if number < last_month:
            year += 1
        last_month = number
        runs.append((datetime.datetime(year, number, day, hh, mm, ss), int(command.split()[1])))
    return runs


class SimulatedYear(unittest.TestCase):
    def test_a_year_of_a_mixed_event_file_runs_as_tempolet_check_lists(self):
        with t.make_event_dir(TEXT) as d:
            expected = expected_runs(d)
            through_2024 = sum(1 for moment, _ in expected if moment.year < 2025)
            self.assertGreater(through_2024, 400)
            started = time.monotonic()
            with t.start_tempolet(d, tty=False, faketime=START, speed=SPEED) as p:
                def count():
                    return (t.read_bytes(d.file("runs.txt")) or b"").count(b"\n")

                done = t.wait_until(lambda: count() >= through_2024, timeout=300, interval=0.5)
                p.signal(15)
                self.assertEqual(p.wait_exit(), 1)
            real = time.monotonic() - started
            self.assertTrue(done, "the fake year did not end in time")

            runs = logged_runs(t.read_bytes(d.file("year.log")))
            numbers = (t.read_bytes(d.file("runs.txt")) or b"").decode().split()
            self.assertEqual(numbers, [str(n) for _, n in runs], "runs.txt and the log agree")
            got = [n for _, n in runs]
            want = [n for _, n in expected[:len(got)]]
            doubled_or_lost = sum(1 for a, b in zip(got, want) if a != b)
            print("%d runs through 2024 (tempolet-check: %d), %d in all, %d differ; %.0f s real"
                  % (sum(1 for m, _ in runs if m.year < 2025), through_2024, len(runs),
                     doubled_or_lost, real))
            self.assertEqual(got[:1], want[:1], "positioned before the first run")
            self.assertEqual(got, want, "the same runs in the same order")
            late = [(ran - due).total_seconds() for (ran, _), (due, _) in zip(runs, expected)]
            other_day = sum(1 for (ran, _), (due, _) in zip(runs, expected)
                            if ran.date() != due.date())
            print("lateness: at most %.0f s, on average %.0f s (fake); %d run(s) after midnight"
                  % (max(late), sum(late) / len(late), other_day))
            self.assertGreaterEqual(min(late), 0, "no run before its moment")


if __name__ == "__main__":
    t.main()
