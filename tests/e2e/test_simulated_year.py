#!/usr/bin/env python3
"""A simulated year of a mixed event file (weekdays, last Fridays, the 31st,
29 February, weekends and a day number, and rules whose later file place beats
an earlier time): the runs are exactly those that tempolet-check --next lists,
in its order, none before its moment. The year is walked a month at a time,
each month a case of its own that starts its clock where the month before
ended, so that the cases run side by side and together cover every day from
the end of December 2023 to the end of 2024."""

import datetime
import time
import unittest

import fault_helpers as fh
import tempolet_e2e as t

t.require("tempolet", "tempolet-check", faketime=True)

# A fake day lasts about 0.3 s: a month takes about ten seconds.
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


def month_start(month):
    """Where the case of `month` of 2024 (1 to 12; 13 is the end of the year)
    starts its clock: January's at START, the others at midnight of their 1st."""
    if month == 1:
        return datetime.datetime.fromisoformat(START)
    return datetime.datetime(2024 + (month - 1) // 12, (month - 1) % 12 + 1, 1)


def expected_runs(d, first):
    """(moment, event number) of the runs from `first` on, by tempolet-check."""
    r = t.run_check(["events.cfg", "--next", "100", "--from", first.strftime("%Y-%m-%d %H:%M")],
                    cwd=d.path)
    r.check_returncode()
    return [(row.local, row.number) for row in t.check_rows(r.stdout)]


def logged_runs(log, first):
    """(moment, event number) of every " Executing" line; the year is counted
    from `first`'s, one more at every turn from December to January."""
    year, last_month, runs = first.year, first.month, []
    for day, month, hh, mm, ss, command in fh.executing_lines(log):
        number = fh.MONTHS.index(month) + 1
        if number < last_month:
            year += 1
        last_month = number
        runs.append((datetime.datetime(year, number, day, hh, mm, ss), int(command.split()[1])))
    return runs


class SimulatedYear(unittest.TestCase):
    def check_month(self, month):
        first, end = month_start(month), month_start(month + 1)
        with t.make_event_dir(TEXT) as d:
            expected = expected_runs(d, first)
            within = sum(1 for moment, _ in expected if moment < end)
            self.assertGreater(within, 25)
            self.assertGreater(len(expected), within, "the model reaches past the month")
            started = time.monotonic()
            with t.start_tempolet(d, tty=False, faketime=first.strftime("%Y-%m-%d %H:%M:%S"),
                                  speed=SPEED) as p:
                def count():
                    return (t.read_bytes(d.file("runs.txt")) or b"").count(b"\n")

                done = t.wait_until(lambda: count() >= within, timeout=120, interval=0.2)
                p.signal(15)
                self.assertEqual(p.wait_exit(), 1)
            real = time.monotonic() - started
            self.assertTrue(done, "the fake month did not end in time")

            runs = logged_runs(t.read_bytes(d.file("year.log")), first)
            numbers = (t.read_bytes(d.file("runs.txt")) or b"").decode().split()
            self.assertEqual(numbers, [str(n) for _, n in runs], "runs.txt and the log agree")
            got = [n for _, n in runs]
            want = [n for _, n in expected[:len(got)]]
            print("%s: %d runs before %s (tempolet-check: %d), %d in all; %.0f s real"
                  % (first, sum(1 for m, _ in runs if m < end), end, within, len(runs), real))
            self.assertEqual(got[:1], want[:1], "positioned before the first run")
            self.assertEqual(got, want, "the same runs in the same order")
            late = [(ran - due).total_seconds() for (ran, _), (due, _) in zip(runs, expected)]
            print("lateness: at most %.0f s, on average %.0f s (fake)"
                  % (max(late), sum(late) / len(late)))
            self.assertGreaterEqual(min(late), 0, "no run before its moment")

    def test_01_from_the_end_of_december_through_january(self):
        self.check_month(1)

    def test_02_february_and_its_leap_day(self):
        self.check_month(2)

    def test_03_march(self):
        self.check_month(3)

    def test_04_april(self):
        self.check_month(4)

    def test_05_may(self):
        self.check_month(5)

    def test_06_june(self):
        self.check_month(6)

    def test_07_july(self):
        self.check_month(7)

    def test_08_august(self):
        self.check_month(8)

    def test_09_september(self):
        self.check_month(9)

    def test_10_october(self):
        self.check_month(10)

    def test_11_november(self):
        self.check_month(11)

    def test_12_december_to_the_end_of_the_year(self):
        self.check_month(12)


if __name__ == "__main__":
    t.main()
