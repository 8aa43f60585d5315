#!/usr/bin/env python3
"""tempolet-check: its exit codes and streams, and its agreement with tempolet.

The agreement tests run the real scheduler under libfaketime, sped up, through
a few events and compare what it ran, and when, with the runs that
`tempolet-check --next` predicts from the same start.
"""

import calendar
import datetime
import re
import shutil
import subprocess
import tempfile
import time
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
    rows = re.findall(r'^(\d{4}-\d\d-\d\d) \w{3} (\d\d:\d\d) [+-]\d{4}  #\d+  "(\w+)"', output,
                      re.M)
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
    def agree(self, text, tz, start, count, speed, utc_start=None):
        """`start` is local "YYYY-MM-DD HH:MM:SS"; near a clock change give
        `utc_start`, the same moment in UTC, and the clock starts by an offset."""
        with t.make_event_dir(text) as d:
            r = check([d.events, "--from", start[:16], "--next", str(count)], tz=tz)
            self.assertEqual(r.returncode, 0, r)
            expected = predicted(r.stdout)
            self.assertEqual(len(expected), count, r.stdout)
            env, clock = {"TZ": tz}, {}
            if utc_start is None:
                clock = dict(faketime=start, speed=speed)
            else:
                utc = calendar.timegm(time.strptime(utc_start, "%Y-%m-%d %H:%M:%S"))
                env.update(t.faketime_offset_env(utc, speed))
            with t.start_tempolet(d, env=env, **clock) as p:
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
        # 02:00 becomes 03:00 on 31 March 2024: the 02:30 event runs at the end
        # of the gap, 03:00, and is not late; the 03:00 one behind it runs
        # with it and the 03:15 one on time.
        text = "".join('"%s" %s %s %s\n' % (tag, rule, hhmm, record(tag)) for tag, rule, hhmm in [
            ("H", "31-Mar", "02:30"),
            ("P", "31-Mar", "03:00"),
            ("Q", "31-Mar", "03:15"),
        ])
        runs = self.agree(text, "Europe/Berlin", "2024-03-31 01:59:55", 3, speed=120,
                          utc_start="2024-03-31 00:59:55")
        self.assertEqual(runs, [("H", "2024-03-31_03:00"), ("P", "2024-03-31_03:00"),
                                ("Q", "2024-03-31_03:15")])


def syscall_counts(args):
    """Calls per system call name of tempolet-check with TZ unset, by strace -c."""
    with tempfile.NamedTemporaryFile("r") as summary:
        env = t._child_env({"TZ": None}, None, None)
        subprocess.run(["strace", "-c", "-o", summary.name, str(t.binary("tempolet-check"))]
                       + args, env=env, stdout=subprocess.DEVNULL, check=True,
                       timeout=120 * t.SLOW)
        counts = {}
        for line in summary.read().splitlines():
            fields = line.split()
            if len(fields) >= 5 and fields[-1] != "total" and fields[3].isdigit():
                counts[fields[-1]] = int(fields[3])
        return counts


class SystemCalls(unittest.TestCase):
    @unittest.skipIf(shutil.which("strace") is None, "strace is not installed")
    @unittest.skipIf(t.SANITIZED, "the sanitizers make system calls of their own (and leak "
                     "checking stops under strace)")
    def test_no_system_call_per_date_with_tz_unset(self):
        # A rule for 29 February passes some 1,460 dates per run. Listing 1,000
        # runs makes the same system calls as listing 10 (the output and the
        # memory it takes aside), and so does a month's calendar.
        with t.make_event_dir('"Leap" 29-Feb 12:00 x\n') as d:
            few = syscall_counts([str(d.events), "--from", "2024-01-01 00:00", "--next", "10"])
            many = syscall_counts([str(d.events), "--from", "2024-01-01 00:00", "--next", "1000"])
            month = syscall_counts([str(d.events), "--calendar", "2024-02"])
            for counts in (few, many, month):
                for name in ("write", "brk", "mmap", "munmap", "mremap"):
                    counts.pop(name, None)
            self.assertEqual(many, few)
            self.assertEqual(month, few)
            self.assertLess(few.get("newfstatat", 0) + few.get("stat", 0), 100, few)


if __name__ == "__main__":
    t.main()
