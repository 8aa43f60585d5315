#!/usr/bin/env python3
"""The terminal is given back as it was (`stty -g` reads the same) on the ways
out that the orderly-end tests leave aside: a signal while a console command
waits or a command runs, the early exits 0, 2 and 4, and bursts of signals.
Terminal states that a user or a command can cause do not stop the schedule:
Ctrl-S, and a command that leaves the terminal to another process group."""

import os
import re
import signal
import sys
import termios
import time
import unittest

import fault_helpers as fh
import tempolet_e2e as t
from tempolet_e2e import TIME, logged

t.require("tempolet", faketime=True)

NOON = "2024-03-08 12:00:00"
TEXT = "".join('"E%d" All 18:%02d "sleep 3" V\n' % (n, n) for n in range(1, 26))


def page_wait_then(sig):
    def way(p, d):
        p.alt("s")
        p.wait_for(re.escape("Press any key to continue"))
        p.signal(sig)
    return way


def prompt_then(sig):
    def way(p, d):
        p.event_prompt()
        p.signal(sig)
    return way


def command_then(sig):
    def way(p, d):
        p.event_prompt("1\r")
        p.wait_for(re.escape("Executing sleep 3"))
        p.signal(sig)
    return way


class TerminalGivenBack(unittest.TestCase):
    def test_signals_in_every_waiting_state(self):
        ways = [("SIGHUP at the listing's page wait", page_wait_then(signal.SIGHUP)),
                ("SIGTERM at the listing's page wait", page_wait_then(signal.SIGTERM)),
                ("SIGHUP at the number prompt", prompt_then(signal.SIGHUP)),
                ("SIGHUP while a command runs", command_then(signal.SIGHUP)),
                ("SIGTERM while a command runs", command_then(signal.SIGTERM))]
        for name, way in ways:
            with self.subTest(name), t.make_event_dir(TEXT) as d:
                with t.start_tempolet(d, faketime=NOON) as p:
                    way(p, d)
                    self.assertEqual(p.wait_exit(timeout=20), 1)
                    self.assertEqual(p.stty(), p.stty_before)
                    self.assertEqual(p.tty_attrs(), p.attrs_before)
                self.assertFalse(d.flag.exists())

    def test_early_exits(self):
        with t.make_event_dir(TEXT) as d:
            cases = [("usage", ["one", "two"], 0), ("missing file", ["missing.cfg"], 2)]
            for name, args, code in cases:
                with self.subTest(name):
                    with t.start_tempolet(d, ready=False, args=args, faketime=NOON) as p:
                        self.assertEqual(p.wait_exit(timeout=20), code)
                        self.assertEqual(p.stty(), p.stty_before)
            with self.subTest("already running"):
                with t.start_tempolet(d, tty=False, faketime=NOON) as first:
                    with t.start_tempolet(d, ready=False, faketime=NOON) as p:
                        self.assertEqual(p.wait_exit(timeout=20), 4)
                        self.assertEqual(p.stty(), p.stty_before)
                    self.assertTrue(first.alive())
                    first.signal(signal.SIGTERM)
                    self.assertEqual(first.wait_exit(), 1)


class Bursts(unittest.TestCase):
    def test_any_burst_of_ending_signals_leaves_the_terminal_as_it_was(self):
        def kills(*sigs):
            def way(p):
                # Until it has ended, so that some arrive while a handler runs.
                while p.alive():
                    for sig in sigs:
                        try:
                            os.kill(p.pid, sig)
                        except ProcessLookupError:
                            return
            return way

        ways = [("Ctrl-\\ fifty times in one write", lambda p: p.send(b"\x1c" * 50), -3),
                ("SIGQUIT until it ends", kills(signal.SIGQUIT), -3),
                ("SIGINT, SIGTERM, SIGHUP until it ends",
                 kills(signal.SIGINT, signal.SIGTERM, signal.SIGHUP), 1),
                ("all four until it ends", kills(signal.SIGTERM, signal.SIGQUIT, signal.SIGHUP,
                                                 signal.SIGINT), None)]
        for round_ in range(5):
            for name, burst, code in ways:
                with self.subTest(name, round=round_), t.make_event_dir(TEXT) as d:
                    with t.start_tempolet(d, faketime=NOON) as p:
                        burst(p)
                        self.assertIn(p.wait_exit(), (1, -3) if code is None else (code,))
                        self.assertEqual(p.stty(), p.stty_before)


class FlowControl(unittest.TestCase):
    def test_ctrl_s_is_an_ordinary_key_and_commands_get_the_users_settings(self):
        text = ("".join('"R%d" All 18:00 "echo %d >> runs.txt" V\n' % (n, n) for n in range(20))
                + '"Stty" All 18:00 "stty -g > stty.txt" V\n')
        with t.make_event_dir(text) as d:
            with t.start_tempolet(d, faketime="2024-03-08 17:59:58") as p:
                self.assertTrue(p.attrs_before[0] & termios.IXON)
                p.send(b"\x13")  # Ctrl-S, before the events are due
                self.assertTrue(t.wait_until(lambda: t.read_bytes(d.file("stty.txt")), 20),
                                "the schedule stood still")
                self.assertEqual(t.read_bytes(d.file("runs.txt")).split(),
                                 [b"%d" % n for n in range(20)])
                self.assertEqual(t.read_bytes(d.file("stty.txt")).decode().strip(),
                                 p.stty_before)
                p.wait_for(logged("Executing stty -g > stty.txt") + "\n" + TIME + " Next: ")
                self.assertFalse(p.tty_attrs()[0] & termios.IXON)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
                self.assertEqual(p.stty(), p.stty_before)


GRAB = """\
import os, signal
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
os.setpgid(0, 0)
os.tcsetpgrp(0, os.getpgrp())
os.kill(os.getpid(), signal.SIGKILL)  # like a shell killed before it gives the terminal back
"""


# Runs the program as a job-control shell runs a job: in a process group of
# its own, made the terminal's foreground group. Unlike a session leader's,
# that group is not orphaned, so a background write to the terminal settings
# stops it with SIGTTOU.
JOB_SHELL = """\
import os, signal, sys
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
os.setpgid(pid, pid)
sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]) & 255)
"""


class CommandKeepsTheTerminal(unittest.TestCase):
    def test_the_scheduler_takes_the_foreground_and_its_keys_back(self):
        text = '"Grab" All 18:00 "%s grab.py" V\n' % sys.executable
        for job in (False, True):
            with self.subTest("a job of a shell" if job else "the session leader"), \
                    t.make_event_dir(text) as d:
                d.write(GRAB, "grab.py")
                d.write(JOB_SHELL, "job_shell.py")
                argv = [t.binary("tempolet"), "events.cfg"]
                if job:
                    argv = [sys.executable, "job_shell.py"] + argv
                with t.Program.start(argv, cwd=d.path, faketime=NOON) as p:
                    p.wait_for(t.READY)
                    scheduler = fh.children(p.pid)[0][0] if job else p.pid
                    try:
                        self.assertEqual(p.foreground(), scheduler)
                        self.run_grab(p)
                        self.assertEqual(p.foreground(), scheduler)
                        self.assertFalse(p.tty_attrs()[3] & termios.ICANON)
                        p.alt("x")
                        self.assertEqual(p.wait_exit(), 1)
                        self.assertEqual(p.stty(), p.stty_before)
                    finally:
                        if job and p.alive():  # its own group: closing p would miss it
                            os.kill(scheduler, signal.SIGKILL)

    def run_grab(self, p):
        mark = p.event_prompt("1\r")
        # The shell may report the kill before the scheduler goes on.
        p.wait_for(logged("Executing %s grab.py" % sys.executable) + r"(Killed\n)?\n\n"
                   + TIME + " Next: ", since=mark, timeout=10)
        mark = p.mark()
        p.alt("h")
        p.wait_for(logged("Help Requested"), since=mark, timeout=10)


if __name__ == "__main__":
    t.main()
