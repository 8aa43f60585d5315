#!/usr/bin/env python3
"""tempolet-check: its exit codes and streams, and its agreement with tempolet.

The agreement tests run the real scheduler under libfaketime, sped up, through
a few events and compare what it ran, and when, with the runs that
`tempolet-check --next` predicts from the same start.
"""

import datetime
import re
import subprocess
import unittest

import tempolet_e2e as t

t.require("tempolet-check", "tempolet", faketime=True)


def check(args, tz="UTC", cwd=None):
    env = t._child_env({"TZ": tz}, None, None)
    return subprocess.run([str(t.binary("tempolet-check"))] + list(args), cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=60 * t.SLOW)


def record(tag):
    """A verbatim command that appends the tag and the fake date and time to runs.txt."""
    return '"echo %s $(date +%%%%F_%%%%H:%%%%M) >> runs.txt" V' % tag


def predicted(output):
    """(tag, "YYYY-MM-DD_HH:MM") of each --next row; the tags are the event names."""
    rows = re.findall(r'^(\d{4}-\d\d-\d\d) \w{3} (\d\d:\d\d)  #\d+  "(\w+)"', output, re.M)
    return [(name, date + "_" + hhmm) for date, hhmm, name in rows]


def ran(d):
    data = t.read_bytes(d.file("runs.txt")) or b""
    return [tuple(line.split()) for line in data.decode().splitlines()]


def minute(stamp):
    return datetime.datetime.strptime(stamp, "%Y-%m-%d_%H:%M")


# The sped-up clock runs on while the scheduler starts a command; on a loaded
# machine a run may be recorded a little after its predicted minute.
SLACK = datetime.timedelta(minutes=2)


class ExitCodesAndStreams(unittest.TestCase):
    def test_each_outcome_has_its_code_and_stream(self):
        text = ('LogFile check.log\n"Daily" All 18:00 cleanup\n'
                'Foo bar\n"Never" 31-Feb 10:00 x\n')
        with t.make_event_dir(text) as d:
            r = check([d.events])
            self.assertEqual(r.returncode, 1, r)
            self.assertEqual(r.stderr, "")
            self.assertTrue(r.stdout.startswith(
                "Line 3, Unknown statement: Foo bar\n"
                'Line 4, Event never runs: "Never" 31-Feb 10:00 x\n\n'
                "LogFile: check.log\n\n"
                '  1 "Daily"'), r.stdout)
            # Nothing is logged, no busy flag is taken, nothing runs.
            self.assertEqual(sorted(p.name for p in d.path.iterdir()), ["events.cfg"])

            d.write('"Daily" All 18:00 cleanup\n')
            self.assertEqual(check([d.events]).returncode, 0)

            r = check([d.file("missing.cfg")])
            self.assertEqual((r.returncode, r.stdout, r.stderr),
                             (2, "", "Cannot Open %s\n" % d.file("missing.cfg")))

            for args in ([], [d.events, "--next"], [d.events, "--calendar", "2024-13"],
                         [d.events, "--bogus"]):
                r = check(args)
                self.assertEqual(r.returncode, 64, args)
                self.assertEqual(r.stdout, "")
                self.assertTrue(r.stderr.startswith("Usage: tempolet-check EVENTFILE"), r.stderr)


class AgreesWithTheScheduler(unittest.TestCase):
    def agree(self, text, tz, start, count, speed):
        with t.make_event_dir(text) as d:
            r = check([d.events, "--from", start[:16], "--next", str(count)], tz=tz)
            self.assertEqual(r.returncode, 0, r)
            expected = predicted(r.stdout)
            self.assertEqual(len(expected), count, r.stdout)
            with t.start_tempolet(d, faketime=start, speed=speed, env={"TZ": tz}) as p:
                t.wait_until(lambda: len(ran(d)) >= count, 120)
                executed = re.findall(r"\d\d:\d\d:\d\d Executing echo (\w+) ", p.text())
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
            actual = ran(d)
            self.assertEqual([tag for tag, _ in actual], [tag for tag, _ in expected], r.stdout)
            self.assertEqual(executed, [tag for tag, _ in expected])
            for (tag, want), (_, got) in zip(expected, actual):
                self.assertTrue(minute(want) <= minute(got) <= minute(want) + SLACK,
                                "%s ran at %s, predicted %s" % (tag, got, want))
            return expected

    def test_skips_late_runs_ties_and_midnight(self):
        # Started on Friday 5 January 2024 at 23:29:55. S is already past and
        # skipped; B and G are behind A in the file, so they run late after it;
        # C ties with A; on Saturday E waits for D and runs late behind it.
        text = "".join('"%s" %s %s %s\n' % (tag, rule, hhmm, record(tag)) for tag, rule, hhmm in [
            ("S", "5", "12:00"),
            ("A", "Fri", "23:30"),
            ("B", "5", "23:00"),
            ("C", "Fri", "23:30"),
            ("D", "Sat", "00:15"),
            ("E", "6", "00:05"),
            ("F", "Sat", "00:20"),
            ("G", "5", "12:00"),
        ])
        runs = self.agree(text, "UTC", "2024-01-05 23:29:55", 7, speed=120)
        self.assertEqual(runs, [("A", "2024-01-05_23:30"), ("B", "2024-01-05_23:30"),
                                ("C", "2024-01-05_23:30"), ("G", "2024-01-05_23:30"),
                                ("D", "2024-01-06_00:15"), ("E", "2024-01-06_00:15"),
                                ("F", "2024-01-06_00:20")])

    def test_daylight_saving_gap_in_berlin(self):
        # 02:00 becomes 03:00 on 31 March 2024: the 02:30 event comes at 03:30,
        # after the 03:15 one, and is not late; the 03:00 one behind it is.
        text = "".join('"%s" %s %s %s\n' % (tag, rule, hhmm, record(tag)) for tag, rule, hhmm in [
            ("Q", "31-Mar", "03:15"),
            ("H", "31-Mar", "02:30"),
            ("P", "31-Mar", "03:00"),
        ])
        runs = self.agree(text, "Europe/Berlin", "2024-03-31 01:59:55", 3, speed=120)
        self.assertEqual(runs, [("Q", "2024-03-31_03:15"), ("H", "2024-03-31_03:30"),
                                ("P", "2024-03-31_03:30")])

if __name__ == "__main__":
    t.main()
