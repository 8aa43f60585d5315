#!/usr/bin/env python3
"""The log file byte for byte, and where line reports go before and after LogFile."""

import fcntl
import os
import re
import unittest

import tempolet_e2e as t
from tempolet_e2e import TIME

t.require("tempolet", faketime=True)

FIXTURE = (
    "; Tempolet log test\n"                      # 1
    "  \tFoo bar   ; unknown, before the log\n"  # 2
    '"Bad" Mon 25:00 x\n'                        # 3
    "LogFile %E2E_LOG%   ; expands to test.log\n"  # 4
    "\n"                                         # 5
    "Zap %e2e_word% ; a comment\n"               # 6
    '"Also bad" Monday 10:00 y\n'                # 7
    "BatchFile\n"                                # 8
    "log file other.log\n"                       # 9
    '\t"Good"\tTue|Fri  18:00 "echo good"\n'     # 10
    "LOGFILE test.log\n"                         # 11
    '"Late bad" All 09.00 z\n')                  # 12
ENV = {"E2E_LOG": "test.log", "E2E_WORD": "zapped"}
GOOD = t.describe_line("Good", "Tue|Fri", "18:00", "echo good")
REPORTS = [
    "Line 2, Unknown statement: Foo bar",
    'Line 3, Error in Event: "Bad" Mon 25:00 x',
    "Line 6, Unknown statement: Zap zapped",
    'Line 7, Error in Event: "Also bad" Monday 10:00 y',
    "Line 8, Error: BatchFile",
    "Line 9, Unknown statement: log file other.log",
    'Line 12, Error in Event: "Late bad" All 09.00 z',
]


def console_messages(text):
    """(time, message) of every echoed log message on the screen, in order."""
    return re.findall(r"^(\d\d:\d\d:\d\d) (.*)$", text, re.M)


def expected_log(messages, day_month):
    out = b""
    for stamp, message in messages:
        cls = "|" if message.startswith("Line ") else " "
        out += ("%s %s %s TPLT %s\r\n" % (cls, day_month, stamp, message)).encode()
    return out


class LogFile(unittest.TestCase):
    def test_log_file_byte_for_byte_and_reports_only_from_logfile_on(self):
        for start, day_month in (("2024-03-05 14:05:30", "05 Mar"),
                                 ("2025-01-01 00:00:05", "01 Jan")):
            with self.subTest(start=start), t.make_event_dir(FIXTURE) as d:
                old = b"an older line\r\n"
                d.write(old, "test.log")
                with t.start_tempolet(d, faketime=start, env=ENV) as p:
                    # The file is not held between messages.
                    with open(d.file("test.log"), "ab") as f:
                        fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    mark = p.event_prompt("1\r")
                    p.wait_for("good\n\n\n" + TIME + " Next: ", since=mark)
                    p.alt("x")
                    self.assertEqual(p.wait_exit(), 1)
                    messages = console_messages(p.text())
                self.assertEqual([m for _, m in messages], REPORTS + [
                    "Begin, Tempolet 1.03", "Next: " + GOOD,
                    "Manually Activated Execution of Event 1", "Executing  echo good",
                    "Next: " + GOOD, "Exit Requested", "Next: " + GOOD, "End, Tempolet 1.03"])
                self.assertEqual(t.read_bytes(d.file("test.log")),
                                 old + expected_log(messages[2:], day_month))
                self.assertEqual(sorted(os.listdir(d.path)), ["events.cfg", "test.log"])

    def test_second_logfile_statement_moves_the_log(self):
        text = "LogFile a.log\nOne\nLogFile b.log\nTwo\n"
        with t.make_event_dir(text) as d:
            with t.start_tempolet(d, faketime="2024-03-05 14:05:30") as p:
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
                messages = console_messages(p.text())
            self.assertEqual(t.read_bytes(d.file("a.log")),
                             expected_log(messages[:1], "05 Mar"))
            self.assertEqual(t.read_bytes(d.file("b.log")),
                             expected_log(messages[1:], "05 Mar"))
            self.assertEqual(messages[0][1], "Line 2, Unknown statement: One")
            self.assertEqual(messages[1][1], "Line 4, Unknown statement: Two")

    def test_log_in_a_missing_directory_is_silently_not_written(self):
        text = 'LogFile no-such-dir/t.log\n"Daily" All 18:00 cleanup\n'
        with t.make_event_dir(text) as d:
            with t.start_tempolet(d, faketime="2024-03-05 14:05:30") as p:
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
                self.assertEqual([m for _, m in console_messages(p.text())], [
                    "Begin, Tempolet 1.03", "Next: " + t.describe_line(
                        "Daily", "All", "18:00", "cleanup"),
                    "Exit Requested", "Next: " + t.describe_line(
                        "Daily", "All", "18:00", "cleanup"), "End, Tempolet 1.03"])
            self.assertEqual(sorted(os.listdir(d.path)), ["events.cfg"])


if __name__ == "__main__":
    t.main()
