#!/usr/bin/env python3
"""ALT-R and SIGUSR1: reloading the event file while tempolet runs."""

import os
import re
import signal
import subprocess
import time
import unittest

import tempolet_e2e as t
from tempolet_e2e import TIME, logged

t.require("tempolet", faketime=True)

BEFORE = ('LogFile first.log\n"Old" All 18:30 "echo old >> runs.txt" V\n'
          "bad line one\n")
AFTER = ("; reloaded\nLogFile second.log\n"
         '"New" All 18:00 "echo new >> runs.txt" V\n'
         '"Old" All 18:45 "echo old >> runs.txt" V\n'
         "bad line two\n")
OLD_1830 = t.describe_line("Old", "All", "18:30", "echo old >> runs.txt", "V")
OLD_1845 = t.describe_line("Old", "All", "18:45", "echo old >> runs.txt", "V")
NEW = t.describe_line("New", "All", "18:00", "echo new >> runs.txt", "V")


def log_messages(path):
    data = t.read_bytes(path) or b""
    return [line[23:] for line in data.decode().split("\r\n")[:-1]]


class Reload(unittest.TestCase):
    def test_edited_file_takes_effect_and_the_log_moves(self):
        with t.make_event_dir(BEFORE) as d:
            with t.start_tempolet(d, faketime="2024-03-08 17:59:35") as p:
                self.assertRegex(p.text(), logged("Line 3, Unknown statement: bad line one"))
                d.write(AFTER)
                mark = p.mark()
                p.alt("r")
                p.wait_for(r"\A" + logged("Reloading Cfg")
                           + logged("Line 5, Unknown statement: bad line two") + "\n"
                           + logged("Next: " + NEW), since=mark)
                mark = p.mark()
                p.alt("s")
                p.wait_for(re.escape("  1 %s\n  2 %s\n\nDone." % (NEW, OLD_1845)), since=mark)
                # The new event runs at its time; the old one is next, at its new time.
                p.wait_for(r"18:00:0\d Executing echo new >> runs.txt\n\n"
                           + logged("Next: " + OLD_1845), since=mark, timeout=40)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
            self.assertEqual(t.read_bytes(d.file("runs.txt")), b"new\n")
            self.assertEqual(log_messages(d.file("first.log")), [
                "Line 3, Unknown statement: bad line one", "Begin, Tempolet 1.03",
                "Next: " + OLD_1830, "Reloading Cfg"])
            second = log_messages(d.file("second.log"))
            self.assertEqual(second[:2], ["Line 5, Unknown statement: bad line two",
                                          "Next: " + NEW])
            self.assertIn("Executing echo new >> runs.txt", second)
            self.assertEqual(second[-1], "End, Tempolet 1.03")
            self.assertNotIn("Begin, Tempolet 1.03", second)

    def test_reload_of_a_removed_file_ends_with_code_2(self):
        with t.make_event_dir(BEFORE) as d:
            with t.start_tempolet(d, faketime="2024-03-08 12:00:00") as p:
                os.unlink(d.events)
                mark = p.mark()
                p.alt("r")
                self.assertEqual(p.wait_exit(60), 2)
                self.assertRegex(p.since(mark), r"\A" + logged("Reloading Cfg")
                                 + logged("Cannot Open events.cfg") + r"\Z")
                self.assertEqual(p.stty(), p.stty_before)
            self.assertFalse(d.flag.exists())
            self.assertEqual(log_messages(d.file("first.log"))[-1], "Reloading Cfg")


SLOW_TEXT = ('"Slow" All 18:00 "sleep 2; echo slow-done > slow.txt" V\n'
             '"Ignored" All 19:00 "grep SigIgn /proc/self/status > ign.txt" V\n')
RELOADED = '"Reloaded" All 20:00 "echo reloaded" V\n'
RELOADED_NEXT = logged("Next: " + t.describe_line("Reloaded", "All", "20:00", "echo reloaded", "V"))


class ReloadBySignal(unittest.TestCase):
    def test_a_burst_of_signals_reloads_and_does_nothing_else(self):
        with t.make_event_dir(SLOW_TEXT) as d:
            with t.start_tempolet(d, faketime="2024-03-08 12:00:00") as p:
                keys_mode = p.stty()
                d.write(RELOADED)
                mark = p.mark()
                for _ in range(200):
                    os.kill(p.pid, signal.SIGUSR1)
                p.wait_for(r"\A" + logged("Reloading Cfg") + "\n" + RELOADED_NEXT, since=mark)
                time.sleep(1.5)  # the reloads that the burst still asks for
                shown = p.since(mark)
                reloads = shown.count("Reloading Cfg")
                self.assertGreaterEqual(reloads, 1)
                self.assertRegex(shown, r"\A(?:%s\n%s)+\Z" % (logged("Reloading Cfg"),
                                                              RELOADED_NEXT))
                self.assertTrue(p.alive())
                self.assertEqual(p.stty(), keys_mode)
                mark = p.mark()
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
                self.assertRegex(p.since(mark), r"\A" + logged("Exit Requested") + "\n"
                                 + RELOADED_NEXT + logged("End, Tempolet 1.03") + r"\Z")
                self.assertEqual(p.stty(), p.stty_before)
            self.assertFalse(d.flag.exists())

    def test_a_signal_while_a_command_runs_reloads_after_it(self):
        with t.make_event_dir(SLOW_TEXT) as d:
            with t.start_tempolet(d, faketime="2024-03-08 12:00:00") as p:
                mark = p.event_prompt("1\r")
                p.wait_for(logged("Executing sleep 2; echo slow-done > slow.txt"), since=mark)
                d.write(RELOADED)
                p.signal(signal.SIGUSR1)
                p.wait_for(logged("Reloading Cfg") + "\n" + RELOADED_NEXT, since=mark)
                self.assertEqual(t.read_bytes(d.file("slow.txt")), b"slow-done\n")
                self.assertRegex(p.since(mark), r"Executing sleep 2; echo slow-done > slow.txt\n"
                                 r"\n\n" + TIME + ' Next: "Slow".*\n' + logged("Reloading Cfg")
                                 + "\n" + RELOADED_NEXT + r"\Z")
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)

    def test_a_signal_reload_of_a_removed_file_ends_as_alt_r_does(self):
        with t.make_event_dir(BEFORE) as d:
            with t.start_tempolet(d, faketime="2024-03-08 12:00:00", tty=False) as p:
                os.unlink(d.events)
                mark = p.mark()
                p.signal(signal.SIGUSR1)
                self.assertEqual(p.wait_exit(60), 2)
                self.assertRegex(p.since(mark), r"\A" + logged("Reloading Cfg")
                                 + logged("Cannot Open events.cfg") + r"\Z")
            self.assertFalse(d.flag.exists())
            self.assertEqual(log_messages(d.file("first.log"))[-1], "Reloading Cfg")

    def test_a_signal_ignored_at_start_stays_ignored_here_and_in_commands(self):
        with t.make_event_dir(SLOW_TEXT) as d:
            with t.start_tempolet(d, faketime="2024-03-08 12:00:00", tty=False,
                                  stdin=subprocess.PIPE, ignore_signals=[signal.SIGUSR1]) as p:
                d.write(RELOADED)
                p.signal(signal.SIGUSR1)
                mark = p.event_prompt("2\r")
                p.wait_for(logged("Executing grep SigIgn /proc/self/status > ign.txt") + "\n\n"
                           + TIME + ' Next: "Slow"', since=mark)
                self.assertNotIn("Reloading Cfg", p.text())
                self.assertEqual(t.read_bytes(d.file("ign.txt")),
                                 b"SigIgn:\t%016x\n" % (1 << (signal.SIGUSR1 - 1)))
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 1)


HANG_A_B = ('LogFile run.log\n"Hang" All 10:00 "sleep 5; echo hang >> runs.txt" V\n'
            '"A" All 10:00 "echo a >> runs.txt" V\n"B" All 10:00 "echo b >> runs.txt" V\n')
A_B = '"A" All 10:00 "echo a >> runs.txt" V\n"B" All 10:00 "echo b >> runs.txt" V\n'
# C inserted above; A's line reads the same once its comment and blanks are cut.
C_A_B = ('; C comes first now\n"C" All 10:01 "echo c >> runs.txt" V\n\n'
         '"A"   All  10:00   "echo a >> runs.txt"  V   ; the first of two\n'
         '"B" All 10:00 "echo b >> runs.txt" V\n')


class ReloadKeepsThePlace(unittest.TestCase):
    def test_events_due_behind_a_hung_job_still_run_after_a_reload(self):
        with t.make_event_dir(HANG_A_B) as d:
            with t.start_tempolet(d, faketime="2024-03-08 09:59:58", tty=False) as p:
                p.wait_for(logged("Executing sleep 5; echo hang >> runs.txt"))
                time.sleep(2)
                p.signal(signal.SIGUSR1)
                mark = p.wait_for(logged("Executing echo b >> runs.txt")).end_abs
                self.assertRegex(p.text(), logged("Reloading Cfg") + "\n"
                                 + TIME + ' Next: "A" .*\n' + logged("Executing echo a >> runs.txt"))
                p.assert_absent("Executing", 1.5, since=mark)
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 1)
            self.assertEqual(t.read_bytes(d.file("runs.txt")), b"hang\na\nb\n")

    def test_events_that_ran_do_not_run_again_when_one_is_inserted_above(self):
        with t.make_event_dir(A_B) as d:
            with t.start_tempolet(d, faketime="2024-03-08 09:59:55", speed=10) as p:
                p.wait_for(logged("Executing echo b >> runs.txt"))
                d.write(C_A_B)
                mark = p.mark()
                p.alt("r")
                p.wait_for(logged("Reloading Cfg") + "\n" + TIME + ' Next: "C" ', since=mark)
                m = p.wait_for(r"10:01:0\d Executing echo c >> runs.txt\n", since=mark,
                               timeout=20)
                # Tomorrow's 10:00 for A is far off: 30 simulated seconds say enough.
                p.assert_absent("Executing echo [ab]", 3, since=m.end_abs)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
            self.assertEqual(t.read_bytes(d.file("runs.txt")), b"a\nb\nc\n")

    def test_lines_a_reload_found_missing_still_run_late_when_the_next_brings_them_back(self):
        # A file caught while an editor rewrites it in place: cut after the
        # second job, then whole again while that job runs.
        whole = ('LogFile run.log\n"Hang" All 10:00 "sleep 3; echo hang >> runs.txt" V\n'
                 '"Hang2" All 10:00 "sleep 3; echo hang2 >> runs.txt" V\n') + A_B
        with t.make_event_dir(whole) as d:
            with t.start_tempolet(d, faketime="2024-03-08 09:59:58", tty=False) as p:
                p.wait_for(logged("Executing sleep 3; echo hang >> runs.txt"))
                d.write(whole[:whole.index('"A"')])
                p.signal(signal.SIGUSR1)
                p.wait_for(logged("Executing sleep 3; echo hang2 >> runs.txt"))
                d.write(whole)
                p.signal(signal.SIGUSR1)
                mark = p.wait_for(logged("Executing echo b >> runs.txt"), timeout=15).end_abs
                p.assert_absent("Executing", 1.5, since=mark)
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 1)
            self.assertEqual(t.read_bytes(d.file("runs.txt")), b"hang\nhang2\na\nb\n")


class ReloadOfAReplacedFile(unittest.TestCase):
    """An editor that saves by writing a new file and renaming it over the old
    one takes the mark that every path to the file meets away with the old
    file: the reload marks the file it read."""

    def replace(self, d, text):
        new = d.file("events.cfg.new")
        new.write_text(text)
        os.rename(new, d.events)

    def start_through_a_link(self, d, **kw):
        link = t.scratch_dir() / "linked.cfg"
        os.symlink(d.events, link)
        return t.start_tempolet(link, faketime="2024-03-08 12:00:00", tty=False, **kw)

    def test_a_copy_started_through_a_link_after_the_reload_is_refused(self):
        with t.make_event_dir(RELOADED) as d:
            with t.start_tempolet(d, faketime="2024-03-08 12:00:00") as p:
                self.replace(d, RELOADED + SLOW_TEXT)
                mark = p.mark()
                p.alt("r")
                p.wait_for(logged("Reloading Cfg") + "\n" + RELOADED_NEXT, since=mark)
                with self.start_through_a_link(d, ready=False) as q:
                    self.assertEqual(q.wait_exit(), 4)
                    self.assertIn("TEMPOLET already running on", q.text())
                self.assertTrue(p.alive())
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 1)

    def test_a_copy_that_marked_the_new_file_first_ends_the_older_one_at_the_reload(self):
        with t.make_event_dir(RELOADED) as d:
            with t.start_tempolet(d, faketime="2024-03-08 12:00:00", tty=False) as p:
                self.replace(d, RELOADED + SLOW_TEXT)
                with self.start_through_a_link(d) as q:
                    mark = p.mark()
                    p.signal(signal.SIGUSR1)
                    self.assertEqual(p.wait_exit(), 1)
                    self.assertRegex(p.since(mark), r"\A" + logged("Reloading Cfg")
                                     + logged("Busy Flag Taken Over: events.BSY")
                                     + logged("Exit Requested") + "\n"
                                     + RELOADED_NEXT + logged("End, Tempolet 1.03") + r"\Z")
                    self.assertTrue(q.alive())
                    q.signal(signal.SIGTERM)
                    self.assertEqual(q.wait_exit(), 1)
            self.assertFalse(d.flag.exists())


if __name__ == "__main__":
    t.main()
