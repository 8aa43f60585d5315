#!/usr/bin/env python3
"""tempolet-check: its command line, exit codes and streams, its reasons and
warnings as a user meets them, its JSON, and its agreement with tempolet.

The agreement tests run the real scheduler under libfaketime, sped up, through
a few events and compare what it ran, and when (by its own log), with the runs
that `tempolet-check --next` predicts from the same start.
"""

import calendar
import datetime
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import fault_helpers as f
import tempolet_e2e as t

t.require("tempolet-check", "tempolet", faketime=True)


def record(tag):
    """A verbatim command that appends the tag to runs.txt."""
    return '"echo %s >> runs.txt" V' % tag


def predicted(output):
    """(tag, "YYYY-MM-DD_HH:MM") of each --next row; the tags are the event names."""
    return [(row.name, row.date + "_" + row.hhmm) for row in t.check_rows(output)]


def ran(d):
    data = t.read_bytes(d.file("runs.txt")) or b""
    return data.decode().split()


def logged_runs(d, year):
    """(tag, "YYYY-MM-DD_HH:MM") of the log's Executing lines: the scheduler's
    own stamps, not the clock of its commands, which libfaketime restarts
    unevenly on a loaded machine."""
    runs = []
    for day, month, hh, mm, _, command in f.executing_lines(t.read_bytes(d.file("check.log"))):
        stamp = datetime.datetime.strptime("%d %s %d %02d:%02d" % (year, month, day, hh, mm),
                                           "%Y %b %d %H:%M")
        runs.append((command.split()[1], stamp.strftime("%Y-%m-%d_%H:%M")))
    return runs


def minute(stamp):
    return datetime.datetime.strptime(stamp, "%Y-%m-%d_%H:%M")


# The sped-up clock runs on while the scheduler starts a command; on a loaded
# machine a run may be recorded a little after its predicted minute.
SLACK = datetime.timedelta(minutes=2)


USAGE = ("Usage: tempolet-check [OPTION]... EVENTFILE\n"
         "Try 'tempolet-check --help' for more information.\n")


class ExitCodesAndStreams(unittest.TestCase):
    def test_each_outcome_has_its_code_and_stream(self):
        text = ('LogFile check.log\n"Daily" All 18:00 cleanup V\n'
                'Foo bar\n"Never" 31-Feb 10:00 x V\n')
        with t.make_event_dir(text) as d:
            r = t.run_check([d.events], cwd=d.path)
            self.assertEqual(r.returncode, 1, r)
            self.assertEqual(r.stderr, "")
            self.assertTrue(r.stdout.startswith(
                "Line 3, Unknown statement: Foo bar\n"
                "    statement: expected LogFile or BatchFile, found 'Foo'\n"
                'Line 4, Event never runs: "Never" 31-Feb 10:00 x V\n'
                "    rule: none of its months has any of its days\n\n"
                "LogFile: check.log\n\n"
                '  1 "Daily"'), r.stdout)
            # Nothing is logged, no busy flag is taken, nothing runs.
            self.assertEqual(sorted(p.name for p in d.path.iterdir()), ["events.cfg"])

            d.write('"Daily" All 18:00 cleanup V\n')
            self.assertEqual(t.run_check([d.events]).returncode, 0)

            r = t.run_check([d.file("missing.cfg")])
            self.assertEqual((r.returncode, r.stdout, r.stderr),
                             (2, "", "tempolet-check: cannot open %s: No such file or directory\n"
                              % d.file("missing.cfg")))

    def test_help_version_and_a_reason_for_each_usage_error(self):
        for args in (["-h"], ["--help"], ["x.cfg", "--help"]):
            r = t.run_check(args)
            self.assertEqual(r.returncode, 0, args)
            self.assertTrue(r.stdout.startswith("Usage: tempolet-check [OPTION]... EVENTFILE\n"))
            self.assertIn("  -V, --version", r.stdout)
            self.assertEqual(r.stderr, "")
        for args in (["-V"], ["--version"]):
            r = t.run_check(args)
            self.assertEqual((r.returncode, r.stdout, r.stderr),
                             (0, "tempolet-check (Tempolet) 1.03\n", ""), args)
        for args, problem in (
                ([], "no event file given"),
                (["x.cfg", "--next"], "--next: needs a value, N"),
                (["x.cfg", "--next", "abc"],
                 "--next: 'abc' is not a whole number from 1 to 1000000"),
                (["x.cfg", "--next", "0"], "--next: '0' is not a whole number from 1 to 1000000"),
                (["x.cfg", "--from", "2024-03-01"],
                 "--from: '2024-03-01' is not a local time 'YYYY-MM-DD H:MM'"),
                (["x.cfg", "--calendar", "2024-13"],
                 "--calendar: '2024-13': the month must be from 01 to 12"),
                (["x.cfg", "--bogus"], "unknown option '--bogus'")):
            r = t.run_check(args)
            self.assertEqual((r.returncode, r.stdout, r.stderr),
                             (64, "", "tempolet-check: %s\n%s" % (problem, USAGE)), args)

    def test_options_anywhere_joined_values_and_standard_input(self):
        text = '"Daily" All 18:00 cleanup V\n"Bad" Fry 10:00 x V\n'
        runs = ('2024-03-01 Fri 18:00 +0000  #1  "Daily"\n'
                '2024-03-02 Sat 18:00 +0000  #1  "Daily"\n')
        with t.make_event_dir(text) as d:
            for args in (["--next=2", "--from", "2024-03-01 8:00", d.events],
                         ["--from=2024-03-01 08:00", d.events, "--next", "2"],
                         ["--ne", "2", d.events, "--fr", "2024-03-01 8:00"],
                         ["--next=2", "--from=2024-03-01 8:00", "--", d.events]):
                r = t.run_check(args)
                self.assertEqual(r.returncode, 1, (args, r))
                self.assertTrue(r.stdout.endswith("\n\n" + runs), (args, r.stdout))
            r = t.run_check(["-", "--next", "2", "--from", "2024-03-01 8:00"], stdin=text)
            self.assertEqual(r.returncode, 1, r)
            self.assertTrue(r.stdout.startswith(
                'Line 2, Error in Event: "Bad" Fry 10:00 x V\n'
                "    rule: 'Fry' is not a weekday or day number\n"), r.stdout)
            self.assertTrue(r.stdout.endswith("\n\n" + runs), r.stdout)
            r = subprocess.run("exec %s - <&-" % t.binary("tempolet-check"), shell=True,
                               capture_output=True, text=True, timeout=60 * t.SLOW)
            self.assertEqual((r.returncode, r.stdout, r.stderr),
                             (2, "", "tempolet-check: cannot read standard input: Bad file "
                              "descriptor\n"))
            # A file named "-" is ./-
            d.write(text, name="-")
            r = t.run_check(["./-", "--next=2", "--from=2024-03-01 8:00"], cwd=d.path)
            self.assertTrue(r.stdout.endswith("\n\n" + runs), r.stdout)


class Json(unittest.TestCase):
    def test_each_run_is_one_object_that_json_reads(self):
        # A Latin-1 letter (no UTF-8: the replacement character), a control and quotes in names.
        text = ('LogFile check.log\n'
                '"Caf\xe9 ""x""" All 18:00 a V\n'
                '"Late\x01" All 09:00 b V\n'
                '"Bad" Fry 10:00 x V\n')
        with t.make_event_dir(text) as d:
            r = t.run_check([d.events, "--json", "--from", "2024-10-26 08:00", "--next", "4"],
                      tz="Europe/Berlin", cwd=d.path)
            self.assertEqual(r.returncode, 1, r)
            # Only the runs are on standard output; the reports on standard error.
            self.assertIn('\nLine 4, Error in Event: "Bad" Fry', r.stderr)
            objects = [json.loads(line) for line in r.stdout.splitlines()]
        self.assertEqual(objects[0], {
            "date": "2024-10-26", "weekday": "Sat", "time": "18:00", "utc_offset": "+02:00",
            "utc": "2024-10-26T16:00:00Z", "event": 1, "name": 'Caf\ufffd "x"', "due": None})
        self.assertEqual(objects[1]["name"], "Late\x01")
        self.assertEqual(objects[1]["due"], "09:00")
        # The day the clock goes back: the offset tells the new one.
        self.assertEqual([(o["date"], o["utc_offset"], o["utc"]) for o in objects[2:]],
                         [("2024-10-27", "+01:00", "2024-10-27T17:00:00Z")] * 2)


class Warnings(unittest.TestCase):
    """The warnings as a user meets them: standard output, exit status 0
    unless --strict, which gives 1."""

    def test_a_late_event_and_its_mending_and_strict(self):
        text = '"Backup" All 23:30 a V\n"Report" All 07:00 b V\n'
        with t.make_event_dir(text) as d:
            r = t.run_check([d.events, "--from", "2024-03-01 08:00"])
            self.assertEqual(r.returncode, 0, r)
            self.assertTrue(r.stdout.startswith(
                'Line 2, Warning: "Report" (07:00) runs late, at 23:30, on days when "Backup" '
                '(line 1, 23:30) runs too: it waits for it; first on 2024-03-01 Fri\n'
                "    list it above line 1: within a day, events run in the order of the file\n"
                "\n"), r.stdout)
            self.assertEqual(t.run_check([d.events, "--strict"]).returncode, 1)
            d.write('"Report" All 07:00 b V\n"Backup" All 23:30 a V\n')
            r = t.run_check([d.events, "--strict"])
            self.assertEqual(r.returncode, 0, r)
            self.assertNotIn("Warning", r.stdout)

    def test_a_clock_change_in_the_zone_in_force(self):
        with t.make_event_dir('"Night" Sun 02:30 a V\n') as d:
            r = t.run_check([d.events, "--from", "2024-01-01 00:00"], tz="Europe/Berlin")
            self.assertIn("Line 1, Warning: on 2024-03-31 Sun the clock skips from 02:00 to "
                          '03:00: "Night" (02:30) runs at 03:00 (+0200) instead\n', r.stdout)
            self.assertIn("Line 1, Warning: on 2024-10-27 Sun the clock shows 02:00 to 03:00 "
                          'twice: "Night" (02:30) runs once, at the first 02:30 (+0200), not at '
                          "the second (+0100)\n", r.stdout)
            self.assertNotIn("Warning",
                             t.run_check([d.events, "--from", "2024-01-01 00:00"]).stdout)

    def test_directories_that_the_user_cannot_write(self):
        # The busy flag cannot be made beside the event file: the scheduler
        # would say that it is already running; and nothing would be logged.
        # Run as nobody, for root may write anywhere; 0o555 denies the owner
        # as well, when this test runs as an ordinary user.
        start = f.unprivileged("tempolet-check")
        if start is None:
            self.skipTest("cannot run as another user")
        program = start[0]
        with t.make_event_dir('"Daily" All 18:00 a V\n') as d:
            logs = d.file("logs")
            logs.mkdir()
            d.write('LogFile %s/t.log\n"Daily" All 18:00 a V\n' % logs)
            os.chmod(d.events, 0o644)
            os.chmod(logs, 0o555)
            os.chmod(d.path, 0o555)
            r = t.run_check([d.events, "--strict"], program=program)
            self.assertEqual(r.returncode, 1, r)
            self.assertIn("Line 1, Warning: the directory '%s' of LogFile '%s/t.log' cannot be "
                          "written by this user: nothing will be logged\n" % (logs, logs),
                          r.stdout)
            self.assertIn("Warning: the directory '%s' of the busy flag '%s' cannot be written "
                          'by this user, so tempolet cannot make it and will say "TEMPOLET '
                          'already running on %s"\n' % (d.path, d.flag, d.events), r.stdout)
            # The directory is root's: write access to it would let the user replace
            # root's files there, so the mending is a directory of the user's own.
            self.assertIn("\n    give the user who runs tempolet a directory of its own and keep "
                          "the event file there (the busy flag is made beside it), rather than "
                          "let that user write to '%s', where it could replace the other files\n"
                          % d.path, r.stdout)
            self.assertIn("\n    name a file in a directory of the user who runs tempolet, made "
                          "for it if need be\n", r.stdout)
            self.assertNotIn("let the user who runs tempolet write", r.stdout)
            os.chmod(d.path, 0o777)
            os.chmod(logs, 0o777)
            r = t.run_check([d.events, "--strict"], program=program)
            # Writable now, by everyone: which is a warning of its own.
            self.assertEqual(r.stdout.count("Warning"), 1, r)
            self.assertIn("Warning: the directory '%s' of the event file can be written by users "
                          "other than 'nobody' (everyone may write it)" % d.path, r.stdout)


class Reorder(unittest.TestCase):
    TEXT = ("; jobs\r\nLogFile jobs.log\r\n"
            '"Backup" All 23:30 "tar czf /b.tgz /home" V\r\n'
            "; the report, every morning\r\n"
            '"Report" All 07:00 report\r\n'
            "BatchFile run-job\r\n"
            '"Noon" Week 12:00 noon\r\n'
            '"Seven" 1|15 07:00 seven')  # no line end at the end

    def test_the_file_put_in_order_runs_nothing_late(self):
        with t.make_event_dir(self.TEXT) as d:
            # Bytes: the line ends are the file's own.
            r = subprocess.run([t.binary("tempolet-check"), "--reorder", d.events], cwd=d.path,
                               capture_output=True, timeout=60)
            self.assertEqual((r.returncode, r.stderr), (0, b""))
            self.assertEqual(r.stdout, b"; jobs\r\nLogFile jobs.log\r\n"
                             b"; the report, every morning\r\n"
                             b'"Report" All 07:00 report\r\n'
                             b'"Seven" 1|15 07:00 seven\r\n'
                             b"BatchFile run-job\r\n"
                             b'"Noon" Week 12:00 noon\r\n'
                             b'"Backup" All 23:30 "tar czf /b.tgz /home" V\r\n')
            before = t.run_check([d.events, "--from", "2024-01-15 06:00", "--next", "8"])
            self.assertIn("late, due", before.stdout)
            d.write(r.stdout, "ordered.cfg")
            after = t.run_check([d.file("ordered.cfg"), "--from", "2024-01-15 06:00", "--next", "8"])
            self.assertEqual(after.returncode, 0)
            self.assertNotIn("runs late", after.stdout)
            self.assertEqual(len(t.check_rows(after.stdout)), 8)
            self.assertFalse(any(row.due for row in t.check_rows(after.stdout)), after.stdout)

    def test_standard_input_reports_and_streams(self):
        r = t.run_check(["--reorder", "-"], stdin='"B" All 9:00 b\n"Bad" Fry 1:00 x\n"A" All 8:00 a\n')
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, '"A" All 8:00 a\n"Bad" Fry 1:00 x\n"B" All 9:00 b\n')
        self.assertEqual(r.stderr, 'Line 2, Error in Event: "Bad" Fry 1:00 x\n'
                         "    rule: 'Fry' is not a weekday or day number\n")
        r = t.run_check(["--reorder", "nosuch.cfg"], cwd=t.scratch_dir())
        self.assertEqual(r.returncode, 2)
        r = t.run_check(["--reorder", "-", "--next", "3"], stdin="")
        self.assertEqual(r.returncode, 64)
        self.assertIn("--reorder takes no other option", r.stderr)
        with open("/dev/full", "w") as full:
            code = subprocess.run([t.binary("tempolet-check"), "--reorder", "-"],
                                  input=b'"A" All 8:00 a\n', stdout=full,
                                  stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(code.returncode, 73, code.stderr)


class AgreesWithTheScheduler(unittest.TestCase):
    def agree(self, text, tz, start, count, speed, utc_start=None):
        """`start` is local "YYYY-MM-DD HH:MM:SS"; near a clock change give
        `utc_start`, the same moment in UTC, and the clock starts by an offset."""
        with t.make_event_dir("LogFile check.log\n" + text) as d:
            r = t.run_check([d.events, "--from", start[:16], "--next", str(count)], tz=tz,
                      cwd=d.path)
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
            actual = logged_runs(d, int(start[:4]))
            self.assertEqual(ran(d), [tag for tag, _ in expected], r.stdout)
            self.assertEqual(executed, [tag for tag, _ in expected])
            self.assertEqual([tag for tag, _ in actual], [tag for tag, _ in expected])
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
        t.run_check(args, tz=None, program=["strace", "-c", "-o", summary.name,
                                            t.binary("tempolet-check")]).check_returncode()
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

    @unittest.skipIf(shutil.which("strace") is None, "strace is not installed")
    @unittest.skipIf(t.SANITIZED, "leak checking stops under strace")
    def test_the_event_file_is_read_once(self):
        # Everything the checker says of the lines comes from one reading by
        # the scheduler's own loader (a first open only asks whether it may).
        with t.make_event_dir('LogFile x.log\n"Daily" All 18:00 x\nFoo\n"Bad" Fry 10:00 x\n') as d:
            with tempfile.NamedTemporaryFile("r") as trace:
                done = t.run_check([d.events], program=[
                    "strace", "-e", "trace=open,openat,read,close", "-o", trace.name,
                    t.binary("tempolet-check")])
                calls = trace.read().splitlines()
            self.assertEqual(done.returncode, 1)
            opened, readings = {}, 0  # descriptor of the event file: read from yet
            for call in calls:
                fd = re.search(r"= (\d+)$", call)
                if call.startswith("open") and str(d.events) in call and fd:
                    opened[fd.group(1)] = False
                first = re.match(r"(read|close)\((\d+)", call)
                if first and first.group(2) in opened:
                    if first.group(1) == "read" and not opened[first.group(2)]:
                        readings += 1
                        opened[first.group(2)] = True
                    elif first.group(1) == "close":
                        del opened[first.group(2)]
            self.assertEqual(readings, 1, calls)

if __name__ == "__main__":
    t.main()
