#!/usr/bin/env python3
"""Ending tempolet: ALT-X, SIGTERM, SIGHUP and Ctrl-C end it the same orderly way
and give the terminal back as it was; unattended runs with no terminal."""

import re
import signal
import subprocess
import time
import unittest

import tempolet_e2e as t
from tempolet_e2e import TIME, logged

t.require("tempolet", faketime=True)

NOON = "2024-03-08 12:00:00"
TEXT = '"Daily" All 18:00 "echo daily-ran >> runs.txt" V\n"Slow" All 19:00 "sleep 2; echo slow-done > slow.txt" V\n'
NEXT = logged("Next: " + t.describe_line("Daily", "All", "18:00", "echo daily-ran >> runs.txt", "V"))
ORDERLY_END = logged("Exit Requested") + "\n" + NEXT + logged("End, Tempolet 1.03")


def alt_e(p, n):
    return p.event_prompt("%d\r" % n)


class OrderlyEnd(unittest.TestCase):
    def test_alt_x_and_signals_end_alike_and_restore_the_terminal(self):
        ways = [("ALT-X", lambda p: p.alt("x")),
                ("SIGTERM", lambda p: p.signal(signal.SIGTERM)),
                ("SIGHUP", lambda p: p.signal(signal.SIGHUP)),
                ("SIGINT", lambda p: p.signal(signal.SIGINT)),
                ("Ctrl-C", lambda p: p.key("ctrl-c"))]
        for name, end in ways:
            with self.subTest(way=name), t.make_event_dir(TEXT) as d:
                with t.start_tempolet(d, faketime=NOON) as p:
                    self.assertNotEqual(p.stty(), p.stty_before)  # keys mode while running
                    mark = p.mark()
                    end(p)
                    self.assertEqual(p.wait_exit(), 1)
                    self.assertRegex(p.since(mark), r"\A(\^C)?" + ORDERLY_END + r"\Z")
                    self.assertEqual(p.stty(), p.stty_before)
                    self.assertEqual(p.tty_attrs(), p.attrs_before)
                self.assertFalse(d.flag.exists())

    def test_signal_ends_a_waiting_prompt_early(self):
        with t.make_event_dir(TEXT) as d, t.start_tempolet(d, faketime=NOON) as p:
            p.event_prompt()
            started = time.monotonic()
            p.signal(signal.SIGTERM)
            p.proc.wait(25)  # well before the prompt's own 30 seconds
            self.assertLess(time.monotonic() - started, 25)
            self.assertEqual(p.wait_exit(), 1)
            self.assertRegex(p.text(), logged("End, Tempolet 1.03") + r"\Z")
            self.assertEqual(p.stty(), p.stty_before)
            self.assertFalse(d.flag.exists())

    def test_sigterm_during_a_command_is_honoured_after_it_ends(self):
        with t.make_event_dir(TEXT) as d, t.start_tempolet(d, faketime=NOON) as p:
            mark = alt_e(p, 2)
            p.wait_for(logged("Executing sleep 2; echo slow-done > slow.txt"), since=mark)
            time.sleep(0.5)
            p.signal(signal.SIGTERM)
            self.assertEqual(p.wait_exit(), 1)
            self.assertEqual(t.read_bytes(d.file("slow.txt")), b"slow-done\n")
            self.assertRegex(p.since(mark), ORDERLY_END + r"\Z")
            self.assertEqual(p.stty(), p.stty_before)

    def test_an_event_due_while_a_stop_is_pending_does_not_run(self):
        # ALT-E runs Slow; SIGTERM comes during its command, and Due falls due
        # during it too. Once the command ends the stop comes first: Due never
        # starts.
        text = ('"Due" All 18:00 "echo due-ran >> due.txt" V\n'
                '"Slow" All 19:00 "sleep 8; date +%%T > slow.txt" V\n')
        with t.make_event_dir(text) as d:
            with t.start_tempolet(d, faketime="2024-03-08 17:59:53") as p:
                mark = alt_e(p, 2)
                started = p.wait_for(r"(\d\d:\d\d:\d\d) Executing sleep 8; date \+%T > slow.txt\n",
                                     since=mark)
                time.sleep(0.5)
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 1)
                after = p.text()[started.end_abs:]
            ended = (t.read_bytes(d.file("slow.txt")) or b"").decode().strip()
            # Due fell due while the command ran.
            self.assertLess(started.group(1), "18:00:00")
            self.assertGreaterEqual(ended, "18:00:00", "the command ended before 18:00")
            self.assertNotIn(" Executing", after)
            self.assertIsNone(t.read_bytes(d.file("due.txt")))
            self.assertRegex(after, logged("Exit Requested") + "\n" + TIME + " Next: .*\n"
                             + logged("End, Tempolet 1.03") + r"\Z")
            self.assertFalse(d.flag.exists())

    def test_ctrl_c_during_a_command_stops_only_the_command(self):
        with t.make_event_dir(TEXT) as d, t.start_tempolet(d, faketime=NOON) as p:
            mark = alt_e(p, 2)
            p.wait_for(logged("Executing sleep 2; echo slow-done > slow.txt"), since=mark)
            time.sleep(0.5)
            p.key("ctrl-c")
            p.wait_for(r"\n\n" + NEXT, since=mark)
            time.sleep(2.5)
            self.assertTrue(p.alive())
            self.assertIsNone(t.read_bytes(d.file("slow.txt")))
            self.assertNotIn("Exit Requested", p.text())
            mark = p.mark()
            p.alt("h")
            p.wait_for(logged("Help Requested"), since=mark)


class IgnoredAtStart(unittest.TestCase):
    def test_signals_ignored_at_start_stay_ignored_here_and_in_commands(self):
        # nohup ignores SIGHUP; a shell ignores SIGINT and SIGQUIT for a background job.
        text = '"Ignored" All 18:00 "grep SigIgn /proc/self/status > ign.txt" V\n'
        cases = [("nohup", [signal.SIGHUP]), ("background job", [signal.SIGINT, signal.SIGQUIT])]
        for name, ignored in cases:
            with self.subTest(name), t.make_event_dir(text) as d:
                with t.start_tempolet(d, faketime=NOON, tty=False, stdin=subprocess.PIPE,
                                      ignore_signals=ignored) as p:
                    for sig in ignored:
                        p.signal(sig)
                    mark = p.event_prompt("1\r")
                    p.wait_for(logged("Executing grep SigIgn /proc/self/status > ign.txt")
                               + "\n\n" + TIME + " Next: ", since=mark)
                    self.assertNotIn("Exit Requested", p.text())
                    mask = sum(1 << (sig - 1) for sig in ignored)
                    self.assertEqual(t.read_bytes(d.file("ign.txt")),
                                     b"SigIgn:\t%016x\n" % mask, "the command inherits them")
                    p.signal(signal.SIGTERM)
                    self.assertEqual(p.wait_exit(), 1)


class Unattended(unittest.TestCase):
    def test_stdin_from_dev_null_runs_events_and_stops_on_sigterm(self):
        with t.make_event_dir(TEXT) as d:
            with t.start_tempolet(d, faketime="2024-03-08 17:59:57", tty=False) as p:
                p.wait_for(r"18:00:0\d Executing echo daily-ran >> runs.txt\n\n" + TIME
                           + ' Next: "Slow"', timeout=30)
                self.assertEqual(t.read_bytes(d.file("runs.txt")), b"daily-ran\n")
                time.sleep(1)
                self.assertTrue(p.alive())
                mark = p.mark()
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 1)
                self.assertRegex(p.since(mark), r"\A" + logged("Exit Requested") + "\n" + TIME
                                 + ' Next: "Slow".*\n' + logged("End, Tempolet 1.03") + r"\Z")
            self.assertFalse(d.flag.exists())

    def test_endless_input_neither_holds_up_events_nor_stop_signals(self):
        for name in ("yes", "/dev/zero"):
            with self.subTest(name), t.make_event_dir(TEXT) as d:
                if name == "yes":
                    source = subprocess.Popen(["yes"], stdout=subprocess.PIPE)
                    stdin = source.stdout
                else:
                    source = None
                    stdin = open(name, "rb")
                try:
                    with t.start_tempolet(d, faketime="2024-03-08 17:59:57", tty=False,
                                          stdin=stdin) as p:
                        p.wait_for(r"18:00:0\d Executing echo daily-ran >> runs.txt\n\n" + TIME
                                   + ' Next: "Slow"', timeout=30)
                        self.assertEqual(t.read_bytes(d.file("runs.txt")), b"daily-ran\n")
                        mark = p.mark()
                        p.signal(signal.SIGTERM)
                        self.assertEqual(p.wait_exit(timeout=10), 1)
                        self.assertRegex(p.since(mark), r"\A" + logged("Exit Requested"))
                finally:
                    stdin.close()
                    if source is not None:
                        source.kill()
                        source.wait()

    def test_keys_from_a_pipe_are_decoded_and_its_end_is_no_key(self):
        with t.make_event_dir(TEXT) as d:
            with t.start_tempolet(d, faketime=NOON, tty=False, stdin=subprocess.PIPE) as p:
                mark = p.mark()
                p.send(b"\x1bh")
                p.wait_for(logged("Help Requested") + re.escape(t.HELP + "\n") + NEXT,
                           since=mark)
                p.close_input()
                time.sleep(1.5)
                self.assertTrue(p.alive())
                mark = p.mark()
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 1)
                self.assertRegex(p.since(mark), r"\A" + ORDERLY_END + r"\Z")


if __name__ == "__main__":
    t.main()
