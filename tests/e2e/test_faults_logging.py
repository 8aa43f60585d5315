#!/usr/bin/env python3
"""A log file that cannot be written: every message still reaches the console,
the scheduler goes on, and the log takes up again once it can be written. A
full disk never leaves a torn line in it."""

import errno
import os
import re
import shutil
import unittest

import fault_helpers as fh
import tempolet_e2e as t
from tempolet_e2e import HELP, logged

t.require("tempolet", faketime=True)

NOON = "2024-03-08 12:00:00"
COMMAND = "echo ran >> runs.txt"


class Run:
    """A scheduler on one event with the log file `log_name`, at noon; the
    event is due at 18:00. `as_user` is a result of fh.unprivileged, None
    for this user."""

    def __init__(self, d, log_name, as_user=None):
        d.write(event_text(log_name))
        self.next_text = "Next: " + t.describe_line("Daily", "All", "18:00", COMMAND, "V")
        self.next = logged(self.next_text)
        program, env = as_user or ([t.binary("tempolet")], {})
        self.p = t.Program.start(program + ["events.cfg"], cwd=d.path, faketime=NOON, env=env)
        try:
            self.p.wait_for(logged("Begin, Tempolet 1.03") + r"\n" + self.next)
        except AssertionError:
            self.p.close()
            raise

    def ask_help(self):
        """ALT-H; the whole answer must reach the console."""
        mark = self.p.mark()
        self.p.alt("h")
        self.p.wait_for(r"\A" + logged("Help Requested") + re.escape(HELP + "\n") + self.next
                        + r"\Z", since=mark, timeout=15)

    def run_event_by_hand(self):
        mark = self.p.event_prompt("1\r")
        self.p.wait_for(logged("Manually Activated Execution of Event 1")
                        + logged("Executing " + COMMAND) + r"\n\n" + self.next,
                        since=mark, timeout=15)

    def end(self, test):
        mark = self.p.mark()
        self.p.alt("x")
        test.assertEqual(self.p.wait_exit(), 1)
        test.assertRegex(self.p.since(mark), logged("End, Tempolet 1.03") + r"\Z")
        self.p.close()


def event_text(log_path):
    return "LogFile %s\n\"Daily\" All 18:00 \"%s\" V\n" % (log_path, COMMAND)


def logged_messages(path):
    """The message texts of a log file, without class, time and tag."""
    data = t.read_bytes(path)
    return [] if data is None else [line[23:] for line in data.decode("latin-1").split("\r\n")[:-1]]


class UnwritableLog(unittest.TestCase):
    def check_fault(self, log_name, break_log, mend_log, as_user=None):
        """Starts with a writable log, breaks it, works, mends it, works."""
        with t.make_event_dir("") as d:
            log = d.path / log_name
            os.makedirs(log.parent, exist_ok=True)
            os.chmod(d.path, 0o777)  # room for a run as another user
            os.chmod(log.parent, 0o777)
            run = Run(d, log_name, as_user)
            try:
                self.assertEqual(logged_messages(log)[:1], ["Begin, Tempolet 1.03"])
                break_log(log)
                before = t.read_bytes(log)
                run.ask_help()
                run.run_event_by_hand()
                self.assertEqual(t.read_bytes(d.file("runs.txt")), b"ran\n")
                self.assertEqual(t.read_bytes(log), before, "nothing reached the broken log")

                mend_log(log)
                run.ask_help()
                self.assertEqual(logged_messages(log)[-2:], ["Help Requested", run.next_text])
                run.end(self)
            finally:
                run.p.close()
            self.assertEqual(logged_messages(log)[-1], "End, Tempolet 1.03")

    def test_log_directory_removed_while_running_then_made_again(self):
        self.check_fault("logs/sched.log", lambda log: shutil.rmtree(log.parent),
                         lambda log: os.mkdir(log.parent))

    def test_log_file_made_read_only_then_writable_again(self):
        as_user = fh.unprivileged("tempolet", faketime=True)
        if as_user is None:
            self.skipTest("root without setpriv: permission bits would not deny writing")
        self.check_fault("sched.log", lambda log: os.chmod(log, 0o444),
                         lambda log: os.chmod(log, 0o666), as_user)

    def test_log_path_dev_full_then_a_reload_with_a_real_log(self):
        with t.make_event_dir("") as d:
            run = Run(d, "/dev/full")
            try:
                run.ask_help()
                run.run_event_by_hand()
                self.assertEqual(t.read_bytes(d.file("runs.txt")), b"ran\n")
                d.write(event_text("sched.log"))
                mark = run.p.mark()
                run.p.alt("r")
                run.p.wait_for(logged("Reloading Cfg") + r"\n" + run.next, since=mark, timeout=15)
                run.ask_help()
                self.assertEqual(logged_messages(d.file("sched.log"))[-2:],
                                 ["Help Requested", run.next_text])
                run.end(self)
            finally:
                run.p.close()


PAGE = 4096  # tmpfs gives a file its room a page at a time
LOG_LINE = rb"[ |!] \d\d \w\w\w \d\d:\d\d:\d\d TPLT [^\r\n]*\r\n"


def leave_room(log, room):
    """Appends one whole line to `log`, so that `room` bytes are left in its last page."""
    length = (PAGE - room - os.path.getsize(log) % PAGE) % PAGE
    if 0 < length < 2:
        length += PAGE
    with open(log, "ab") as f:
        f.write(b"x" * (length - 2) + b"\r\n")


def fill(path):
    with open(path, "wb", buffering=0) as f:
        for size in (PAGE, 1):
            try:
                while True:
                    f.write(b"\0" * size)
            except OSError as e:
                if e.errno != errno.ENOSPC:
                    raise


class FullDisk(unittest.TestCase):
    def test_a_line_that_cannot_be_written_whole_leaves_the_log_as_it_was(self):
        if os.geteuid() != 0:
            self.skipTest("mounting the small file system that fills up needs root")
        with t.make_event_dir("") as d, fh.small_disk(d.file("disk")) as disk:
            log = disk / "sched.log"
            run = Run(d, "disk/sched.log")
            try:
                leave_room(log, 10)  # less than any log line needs
                fill(disk / "filler")
                before = t.read_bytes(log)
                run.ask_help()  # the console still shows all of it
                self.assertEqual(t.read_bytes(log), before, "a torn line was left")
                os.unlink(disk / "filler")
                run.ask_help()
                after = t.read_bytes(log)
                self.assertEqual(after[:len(before)], before)
                self.assertRegex(after[len(before):], rb"\A(" + LOG_LINE + rb"){2}\Z")
                self.assertEqual(logged_messages(log)[-2:], ["Help Requested", run.next_text])
                run.end(self)
            finally:
                run.p.close()

    def test_a_line_past_the_file_size_limit_is_left_out_and_the_scheduler_goes_on(self):
        # ulimit -f (systemd's LimitFSIZE=): a write past it sends SIGXFSZ, which
        # would end the scheduler with a torn line in its log.
        limit = 2048
        with t.make_event_dir("") as d:
            log = d.file("sched.log")
            limited = ["sh", "-c", 'ulimit -f %d && exec "$0" "$@"' % (limit // 1024),
                       str(t.binary("tempolet"))]
            run = Run(d, "sched.log", as_user=(limited, {}))
            try:
                with open(log, "ab") as f:
                    f.write(b"x" * (limit - os.path.getsize(log) - 12) + b"\r\n")
                before = t.read_bytes(log)
                run.ask_help()  # the console still shows all of it
                self.assertEqual(t.read_bytes(log), before, "a torn line was left")
                run.end(self)
            finally:
                run.p.close()


if __name__ == "__main__":
    t.main()
