#!/usr/bin/env python3
"""When events run: file order within a day, late runs, ties, calendar rules.

The clock is set by libfaketime a few seconds before the moments that matter.
Each command appends "<tag> <time>" to runs.txt, so the file shows what ran and
in which order. How late a run was is read from the program's own timestamps: a
child's view of the fake clock may differ from the program's by a fraction of a
second (ten times that on a sped-up clock).
"""

import re
import time
import unittest

import tempolet_e2e as t
from tempolet_e2e import TIME

t.require("tempolet", faketime=True)


def record(tag, before=""):
    """A verbatim event command that appends the tag and the time to runs.txt."""
    return '"%secho %s $(date +%%%%H:%%%%M:%%%%S) >> runs.txt" V' % (before, tag)


def command_of(tag, before=""):
    """The command text of record(tag, before) as the program shows it."""
    return record(tag, before)[1:-3].replace("%%", "%")


def runs(d):
    data = t.read_bytes(d.file("runs.txt")) or b""
    return [tuple(line.split()) for line in data.decode().splitlines()]


def executed_at(p, tag):
    """Seconds since midnight of the " Executing" line of the event with `tag`."""
    m = p.wait_for(r"(\d\d):(\d\d):(\d\d) Executing .*echo %s " % tag)
    return int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3])


def wait_runs(d, count, timeout=30):
    t.wait_until(lambda: len(runs(d)) >= count, timeout)
    return runs(d)


class FileOrderWithinADay(unittest.TestCase):
    def test_later_event_with_earlier_time_waits_for_the_one_before_it(self):
        # A (18:00) before B (09:00): started before 09:00, B does not run at 09:00;
        # the next event stays A.
        text = '"A" All 18:00 %s\n"B" All 09:00 %s\n' % (record("A"), record("B"))
        with t.make_event_dir(text) as d:
            with t.start_tempolet(d, faketime="2024-03-08 08:59:56") as p:
                self.assertIn("Next: \"A\"", p.text())
                p.assert_absent("Executing", 6 * t.SLOW)
                self.assertEqual(runs(d), [])
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)

    def test_a_then_b_at_18_and_a_next(self):
        a = t.describe_line("A", "All", "18:00", command_of("A"), "V")
        b = t.describe_line("B", "All", "09:00", command_of("B"), "V")
        text = '"A" All 18:00 %s\n"B" All 09:00 %s\n' % (record("A"), record("B"))
        with t.make_event_dir(text) as d:
            with t.start_tempolet(d, faketime="2024-03-08 17:59:55") as p:
                self.assertIn("Next: " + a + "\n", p.text())
                # A at 18:00, then B at once (late), then A of tomorrow is next.
                m = p.wait_for(r"18:00:0\d Executing echo A .*\n\n" + TIME
                               + " " + re.escape("Next: " + b) + "\n" + TIME
                               + " Executing echo B .*\n\n" + TIME + " "
                               + re.escape("Next: " + a) + "\n", timeout=40)
                self.assertEqual([r[0] for r in wait_runs(d, 2)], ["A", "B"])
                p.assert_absent("Executing", 2, since=m.end_abs)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
            self.assertEqual([r[0] for r in runs(d)], ["A", "B"])

    def test_b_before_a_started_after_9_skips_b_today(self):
        text = '"B" All 09:00 %s\n"A" All 18:00 %s\n' % (record("B"), record("A"))
        with t.make_event_dir(text) as d:
            with t.start_tempolet(d, faketime="2024-03-08 17:59:55") as p:
                self.assertIn('Next: "A"', p.text())
                m = p.wait_for(r"18:00:0\d Executing echo A .*\n\n" + TIME
                               + ' Next: "B"', timeout=40)
                p.assert_absent("Executing", 3, since=m.end_abs)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
            self.assertEqual([r[0] for r in runs(d)], ["A"])


class Positioning(unittest.TestCase):
    def test_event_at_the_second_of_start_is_skipped_one_second_earlier_runs(self):
        text = '"E1" All 18:00 %s\n"E2" All 18:01 %s\n' % (record("E1"), record("E2"))
        for start, first_next, runs_e1 in (("2024-03-08 18:00:00", '"E2"', False),
                                           ("2024-03-08 17:59:59", '"E1"', True)):
            with self.subTest(start=start), t.make_event_dir(text) as d:
                with t.start_tempolet(d, faketime=start) as p:
                    self.assertIn("Next: " + first_next, p.text())
                    if runs_e1:
                        p.wait_for(TIME + " Executing echo E1 ", timeout=20)
                    else:
                        p.assert_absent("Executing", 3)
                    p.alt("x")
                    self.assertEqual(p.wait_exit(), 1)
                self.assertEqual([r[0] for r in runs(d)], ["E1"] if runs_e1 else [])


class Ties(unittest.TestCase):
    def test_two_events_at_one_minute_run_in_file_order_key_handled_between(self):
        first = record("one", "echo first-started; sleep 2; ")
        text = '"One" All 18:00 %s\n"Two" All 18:00 %s\n' % (first, record("two"))
        with t.make_event_dir(text) as d:
            with t.start_tempolet(d, faketime="2024-03-08 17:59:56") as p:
                m = p.wait_for("first-started\n", timeout=30)
                p.alt("h")  # typed while the first command runs
                m = p.wait_for(
                    r"\n" + TIME + ' Next: "Two".*\n' + TIME + " Help Requested\n"
                    + re.escape(t.HELP) + "\n" + TIME + ' Next: "Two".*\n' + TIME
                    + r" Executing echo two .*\n\n" + TIME + ' Next: "One".*\n',
                    since=m.end_abs, timeout=30)
                self.assertEqual(p.text().count("Executing"), 2)
                # The second ran right after the first ended, two seconds late.
                self.assertGreaterEqual(executed_at(p, "two") - executed_at(p, "one"), 2)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
            self.assertEqual([r[0] for r in runs(d)], ["one", "two"])


class RunsLate(unittest.TestCase):
    def test_command_running_past_the_next_moment_is_followed_at_once(self):
        # 18:00 runs for 61 fake seconds; 18:01 falls due meanwhile and runs as
        # soon as the first ends. The clock runs ten times fast.
        text = ('"Long" All 18:00 %s\n"Next" All 18:01 %s\n'
                % (record("long-end", "sleep 61; "), record("next")))
        with t.make_event_dir(text) as d:
            with t.start_tempolet(d, faketime="2024-03-08 17:59:57", speed=10) as p:
                p.wait_for(r" Executing echo next", timeout=60)
                late = executed_at(p, "next") - executed_at(p, "long-end")
                self.assertGreaterEqual(late, 61)
                self.assertLess(late, 75)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
            self.assertEqual([r[0] for r in wait_runs(d, 2)], ["long-end", "next"])


class CalendarRules(unittest.TestCase):
    def test_rules_that_match_friday_26_january_2024_run_in_file_order(self):
        # 26 Jan 2024: a Friday in week 4 and in the month's last seven days.
        rules = [("Fri,5", True), ("Fri,4", True), ("Fri,1", False), ("26", True),
                 ("Mon|27", False), ("week-JAN", True), ("Week-Feb", False),
                 ("WeekEnd", False), ("All-jan|FEB", True), ("Fri,5-Feb", False),
                 ("Thu|Sat|Sun", False), ("1|15|26", True), ("|,4", False),
                 ("Tue|Fri,2|4", True), ("Mon,5", False), ("26-", True)]
        text = "".join('"R%d" %s 18:00 %s\n' % (i, rule, record("R%d" % i))
                       for i, (rule, _) in enumerate(rules))
        expected = ["R%d" % i for i, (_, hit) in enumerate(rules) if hit]
        with t.make_event_dir(text) as d:
            with t.start_tempolet(d, faketime="2024-01-26 17:59:56") as p:
                self.assertNotIn("Line ", p.text())
                wait_runs(d, len(expected))
                time.sleep(2)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
            self.assertEqual([r[0] for r in runs(d)], expected)


if __name__ == "__main__":
    t.main()
