#!/usr/bin/env python3
"""Event files that are locked, unreadable or hostile: the start waits as long
as it should and no longer, and no content crashes or hangs the scheduler."""

import os
import re
import signal
import subprocess
import sys
import time
import unittest

import fault_helpers as fh
import tempolet_e2e as t
from tempolet_e2e import TIME, logged

t.require("tempolet", faketime=True)

NOON = "2024-03-08 12:00:00"  # a Friday
SPEED = 10  # the one-second waits between open attempts last 0.1 s
GOOD = '"Good" All 18:00 "echo good" V\n'
GOOD_LINE = t.describe_line("Good", "All", "18:00", "echo good", "V")
LOCKER = ("import fcntl, sys\n"
          "f = open(sys.argv[1], 'rb')\n"
          "fcntl.flock(f, fcntl.LOCK_EX)\n"
          "print('locked', flush=True)\n"
          "sys.stdin.readline()\n")


def hold_lock(path):
    """A process that holds an exclusive lock on `path` until its input ends."""
    locker = subprocess.Popen([sys.executable, "-c", LOCKER, str(path)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    assert locker.stdout.readline() == "locked\n"
    return locker


def release(locker):
    locker.stdin.close()
    locker.wait(10)
    locker.stdout.close()


def listing(p):
    """The rows of ALT-S (fewer than 20 events), without their numbers."""
    mark = p.mark()
    p.alt("s")
    m = p.wait_for(r"\nConfigured Events\n\n((?:.*\n)*?)\nDone\.\n", since=mark, timeout=20)
    return [row[4:] for row in m.group(1).splitlines()]


def end(test, p):
    p.alt("x")
    test.assertEqual(p.wait_exit(timeout=60), 1)


class LockedOrUnreadable(unittest.TestCase):
    def test_locked_file_is_tried_again_each_second_and_loads_when_freed(self):
        with t.make_event_dir(GOOD) as d:
            locker = hold_lock(d.events)
            try:
                p = t.start_tempolet(d, ready=False, faketime=NOON, speed=SPEED)
                with p:
                    p.assert_absent("Begin|Cannot Open", 1.5)  # about 15 attempts
                    self.assertTrue(p.alive())
                    release(locker)
                    m = p.wait_for(r"(%s) Begin, Tempolet 1.03\n\n%s Next: " % (TIME, TIME)
                                   + re.escape(GOOD_LINE) + "\n", timeout=10)
                    waited = int(m.group(1)[-2:])
                    print("loaded at fake 12:00:%02d after the lock went" % waited)
                    self.assertGreaterEqual(waited, 10)
                    self.assertLess(waited, 30)
                    end(self, p)
            finally:
                if locker.poll() is None:
                    release(locker)

    def test_file_locked_throughout_is_read_after_thirty_retries(self):
        # Anyone who may read the file may lock it: the wait is bounded, and
        # then the file is read all the same, at start and on ALT-R.
        with t.make_event_dir(GOOD) as d:
            locker = hold_lock(d.events)
            try:
                with t.start_tempolet(d, ready=False, faketime=NOON, speed=SPEED) as p:
                    m = p.wait_for(r"(%s) Begin, Tempolet 1.03\n\n%s Next: " % (TIME, TIME)
                                   + re.escape(GOOD_LINE) + "\n", timeout=30)
                    self.assertRegex(m.group(1), r"12:00:(29|3\d)")  # 30 waits of a second
                    mark = p.mark()
                    p.alt("r")
                    p.wait_for(logged("Reloading Cfg") + r"\n" + TIME + " Next: "
                               + re.escape(GOOD_LINE) + "\n", since=mark, timeout=30)
                    self.assertNotIn("Cannot Open", p.text())
                    end(self, p)
            finally:
                release(locker)
            self.assertFalse(d.flag.exists())

    def test_file_without_read_permission_gives_exit_2_after_the_retries(self):
        as_user = fh.unprivileged("tempolet", faketime=True)
        if as_user is None:
            self.skipTest("root without setpriv: permission bits would not deny reading")
        program, env = as_user
        with t.make_event_dir(GOOD) as d:
            os.chmod(d.path, 0o777)
            os.chmod(d.events, 0)
            argv = program + ["events.cfg"]
            with t.Program.start(argv, cwd=d.path, env=env, faketime=NOON, speed=SPEED) as p:
                self.assertEqual(p.wait_exit(timeout=30), 2)
                self.assert_gave_up_after_thirty_seconds(p)

    def test_a_stop_during_the_retries_ends_at_once_in_order(self):
        # At start and on ALT-R, by a signal and by Ctrl-C: within a second,
        # not after the thirty retries; the file is read all the same.
        def at_start(d):
            p = t.start_tempolet(d, ready=False, faketime=NOON)
            self.assertTrue(t.wait_until(d.flag.exists, timeout=10))  # loading now
            return p

        def on_reload(d):
            release(self.locker)
            p = t.start_tempolet(d, faketime=NOON)
            self.locker = hold_lock(d.events)
            mark = p.mark()
            p.alt("r")
            p.wait_for(logged("Reloading Cfg"), since=mark)
            return p

        stops = [("SIGTERM", lambda p: p.signal(signal.SIGTERM)),
                 ("Ctrl-C", lambda p: p.key("ctrl-c"))]
        for when, start in (("at start", at_start), ("on reload", on_reload)):
            for name, stop in stops:
                with self.subTest(when=when, stop=name), t.make_event_dir(GOOD) as d:
                    self.locker = hold_lock(d.events)
                    try:
                        with start(d) as p:
                            mark = p.mark()
                            stop(p)
                            self.assertEqual(p.wait_exit(timeout=5), 1)
                            self.assertRegex(p.since(mark), logged("Exit Requested") + "\n"
                                             + TIME + " Next: " + re.escape(GOOD_LINE) + "\n"
                                             + logged("End, Tempolet 1.03") + r"\Z")
                            self.assertNotIn("Cannot Open", p.text())
                            self.assertEqual(p.stty(), p.stty_before)
                        self.assertFalse(d.flag.exists())
                    finally:
                        release(self.locker)

    def assert_gave_up_after_thirty_seconds(self, p):
        m = re.search(r"\n(%s) Cannot Open events\.cfg\n\Z" % TIME, p.text())
        self.assertIsNotNone(m, p.text())
        self.assertRegex(m.group(1), r"12:00:(29|3\d)")  # 30 waits of a second
        self.assertNotIn("Begin", p.text())


def hostile_cases():
    """(name, file bytes, environment, line reports, listed events)."""
    x_line = b"x" * 1_000_000  # read as pieces of 511 characters
    pieces = -(-len(x_line) // 511)
    big = (b"LogFile hostile.log\n" + x_line + b"\n" + GOOD.encode()
           + b'"bad" Monday 10:00 z\n')
    big_reports = ["Line %d, Unknown statement: %s" % (n + 2, "x" * min(511, len(x_line) - 511 * n))
                   for n in range(pieces)]
    big_reports.append('Line %d, Error in Event: "bad" Monday 10:00 z' % (pieces + 3))

    nuls = (b"LogFile hostile.log\x00 ignored\n"
            b"\x00\"Hidden\" All 10:00 hidden\n"
            b"Foo\x00bar\n" + GOOD.encode()
            + b'"Two" All 19:00 "echo two"\x00 X\n')
    ctrl_z = (b"LogFile hostile.log\n" + GOOD.encode() + b"Foo\x1abar\n"
              b'"After" All 19:00 after\n')
    impossible = (b"LogFile hostile.log\n"
                  b'"Apr 31" 31-Apr|Jun 10:00 a\n"Feb 30" 30|31-Feb 10:00 b\n'
                  b'"Weeks only" |,1 10:00 c\n"Months only" |-Jan 10:00 d\n')
    selfish = (b"LogFile hostile.log\nSame %SELF%\nEach %PING% and %PONG%\nGrow %GROW%\n"
               + GOOD.encode())
    grown = "Grow " + "x" * (511 - len("Grow ") - len("%GROW%")) + "%GROW%"
    return [
        ("a 1 MB line", big, {}, big_reports, [GOOD_LINE]),
        ("NUL bytes end their line", nuls, {},
         ["Line 3, Unknown statement: Foo"],
         [GOOD_LINE, t.describe_line("Two", "All", "19:00", "echo two")]),
        ("Ctrl-Z ends the file mid-line", ctrl_z, {}, ["Line 3, Unknown statement: Foo"],
         [GOOD_LINE]),
        ("every event impossible", impossible, {}, [],
         [t.describe_line("Apr 31", "31-Apr|Jun", "10:00", "a"),
          t.describe_line("Feb 30", "30|31-Feb", "10:00", "b"),
          t.describe_line("Weeks only", ",1", "10:00", "c"),
          t.describe_line("Months only", "-Jan", "10:00", "d")]),
        ("variables that expand to themselves", selfish,
         {"SELF": "%SELF%", "PING": "%PONG%", "PONG": "%PING%", "GROW": "x%GROW%"},
         ["Line 2, Unknown statement: Same %SELF%",
          # Where the bound on expansion stops two names that refer to each
          # other is the reader's choice.
          re.compile(r"Line 3, Unknown statement: Each %(PING|PONG)% and %(PING|PONG)%\Z"),
          "Line 4, Unknown statement: " + grown],
         [GOOD_LINE]),
    ]


def reports_in(log):
    text = (log or b"").decode("latin-1")
    return re.findall(r"^\| \d\d \w\w\w \d\d:\d\d:\d\d TPLT (.*)\r$", text, re.M)


class Hostile(unittest.TestCase):
    def test_hostile_files_load_with_the_right_reports_and_no_crash(self):
        for name, data, env, reports, events in hostile_cases():
            with self.subTest(name), t.make_event_dir(data) as d:
                started = time.monotonic()
                with t.start_tempolet(d, faketime=NOON, env=env) as p:
                    took = time.monotonic() - started
                    log = t.read_bytes(d.file("hostile.log"))
                    got = reports_in(log)
                    self.assertEqual(len(got), len(reports), got[:5])
                    for line, expected in zip(got, reports):
                        if isinstance(expected, str):
                            self.assertEqual(line, expected)
                        else:
                            self.assertRegex(line, expected)
                    self.assertEqual(listing(p), events)
                    self.assertTrue(p.alive())
                    end(self, p)
                print("%s: started in %.2fs" % (name, took))

    def test_impossible_events_never_run_and_the_scheduler_stays_idle(self):
        # A year in ten seconds: nothing can ever come due.
        impossible = hostile_cases()[3][1].replace(b"10:00 ", b'10:00 "echo ran >> runs.txt" V ')
        with t.make_event_dir(impossible) as d:
            with t.start_tempolet(d, faketime=NOON, speed=3_000_000) as p:
                self.assertRegex(p.text(), TIME + " Next: \n\\Z")
                time.sleep(10)
                self.assertTrue(p.alive())
                self.assertNotIn("Executing", p.text())
                self.assertIsNone(t.read_bytes(d.file("runs.txt")))
                end(self, p)

    def test_a_hundred_thousand_events(self):
        count = 100_000
        lines = ['"E%d" 1-Jan %02d:%02d "echo E%d >> runs.txt" V\n' % (n, n % 24, n % 60, n)
                 for n in range(1, count + 1)]
        with t.make_event_dir("".join(lines)) as d:
            started = time.monotonic()
            with t.start_tempolet(d, faketime=NOON) as p:
                took = time.monotonic() - started
                rss = fh.proc_status(p.pid)["VmRSS"]
                # The first event of next New Year's Day in file order that lies ahead.
                self.assertRegex(p.text(), re.escape(
                    "Next: " + t.describe_line("E1", "1-Jan", "01:01", "echo E1 >> runs.txt", "V")))
                mark = p.event_prompt("%d\r" % count)
                p.wait_for(logged("Executing echo E%d >> runs.txt" % count), since=mark)
                t.wait_until(lambda: t.read_bytes(d.file("runs.txt")), timeout=10)
                self.assertEqual(t.read_bytes(d.file("runs.txt")), b"E%d\n" % count)
                ending = time.monotonic()
                end(self, p)
                print("100,000 events: started in %.2fs, VmRSS %s, ended in %.2fs"
                      % (took, rss, time.monotonic() - ending))


def start_or_end(p):
    """Waits until the program ends or has started; gives whether it runs."""
    t.wait_until(lambda: not p.alive() or "Next:" in p.text(), timeout=10)
    return p.alive()


class PathsThatAreNoFile(unittest.TestCase):
    def test_event_path_naming_a_directory_cannot_be_opened(self):
        with t.make_event_dir("") as d:
            os.mkdir(d.file("dir.cfg"))
            with t.start_tempolet(d.file("dir.cfg"), ready=False, faketime=NOON) as p:
                self.assertFalse(start_or_end(p), "a directory was read as an empty event file")
                self.assertEqual(p.wait_exit(), 2)
                self.assertRegex(p.text(), TIME + r" Cannot Open dir\.cfg\n\Z")

    def test_event_path_naming_a_fifo_without_writer_does_not_hang_the_start(self):
        with t.make_event_dir("") as d:
            os.mkfifo(d.file("fifo.cfg"))
            with t.start_tempolet(d.file("fifo.cfg"), ready=False, faketime=NOON) as p:
                # Whatever it makes of the pipe, it must not wait for a writer
                # for ever, and must answer an orderly end.
                if start_or_end(p):
                    p.signal(signal.SIGTERM)
                self.assertIn(p.wait_exit(timeout=10), (1, 2), p.text())

    def test_event_path_naming_no_regular_file_cannot_be_opened(self):
        # A device that never ends would keep the load reading for good.
        for target in ("/dev/zero", "fifo"):
            with self.subTest(target), t.make_event_dir(GOOD) as d:
                os.mkfifo(d.file("fifo"))
                os.symlink(target, d.file("odd.cfg"))
                with self.subTest("at start"):
                    with t.start_tempolet(d.file("odd.cfg"), ready=False, faketime=NOON) as p:
                        self.assertEqual(p.wait_exit(timeout=10), 2)
                        self.assertRegex(p.text(), TIME + r" Cannot Open odd\.cfg\n\Z")
                with self.subTest("on reload"), t.start_tempolet(d, faketime=NOON) as p:
                    os.replace(d.file("odd.cfg"), d.events)
                    mark = p.mark()
                    p.alt("r")
                    self.assertEqual(p.wait_exit(timeout=10), 2)
                    self.assertRegex(p.since(mark), r"\A" + logged("Reloading Cfg")
                                     + logged("Cannot Open events.cfg") + r"\Z")


if __name__ == "__main__":
    t.main()
