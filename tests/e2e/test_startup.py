#!/usr/bin/env python3
"""Start-up of tempolet: usage, the busy flag, a missing event file, the first lines."""

import fcntl
import os
import re
import unittest

import tempolet_e2e as t
from tempolet_e2e import HELP, TIME, logged

t.require("tempolet", faketime=True)

DAILY = '"Daily" All 18:00 cleanup\n'
DAILY_LINE = t.describe_line("Daily", "All", "18:00", "cleanup")
NOON = "2024-03-08 12:00:00"


class Usage(unittest.TestCase):
    def test_wrong_argument_count_prints_usage_and_help_and_exits_0(self):
        for args in ([], ["a.cfg", "b.cfg"]):
            with self.subTest(args=args), t.make_event_dir("") as d:
                with t.Program.start([t.binary("tempolet")] + args, cwd=d.path) as p:
                    self.assertEqual(p.wait_exit(), 0)
                    out = p.text()
                # Banner (an empty line, a line with name and version, an empty
                # line), then the usage line and the key help block, nothing else.
                self.assertRegex(out, r"\A\n[^\n]*Tempolet[^\n]*1\.03[^\n]*\n\n"
                                 + re.escape("Tempolet <EventFile>\n\n" + HELP) + r"\Z")
                self.assertEqual(sorted(os.listdir(d.path)), ["events.cfg"])


class BusyFlag(unittest.TestCase):
    def refused_second_copy(self, typed, cwd):
        """Starts a second copy on `typed` from `cwd`, which must be refused before it
        begins; gives what it printed."""
        with t.Program.start([t.binary("tempolet"), typed], cwd=cwd, faketime=NOON) as second:
            self.assertEqual(second.wait_exit(10), 4)
            out = second.text()
        self.assertIn("TEMPOLET already running on %s\n" % typed, out)
        self.assertNotIn("Begin", out)
        return out

    def test_second_copy_is_refused_with_the_path_as_typed_while_first_runs(self):
        with t.make_event_dir(DAILY) as d:
            d.write("", "events.txt")
            os.mkdir(d.file("sub"))
            with t.start_tempolet(d, faketime=NOON) as first:
                self.assertTrue(d.flag.exists())
                # The flag is locked, not merely present.
                with open(d.flag, "rb") as f:
                    with self.assertRaises(BlockingIOError):
                        fcntl.flock(f, fcntl.LOCK_SH | fcntl.LOCK_NB)
                # The same file named three ways, and a file that shares its flag
                # (same name, another extension).
                for typed, cwd in (("events.cfg", d.path), ("./events.cfg", d.path),
                                   (str(d.events), "/"), ("../events.cfg", d.file("sub")),
                                   ("events.txt", d.path)):
                    with self.subTest(typed=typed):
                        out = self.refused_second_copy(typed, cwd)
                        self.assertNotIn("Next:", out)
                # The first copy goes on undisturbed and still holds its flag.
                self.assertTrue(first.alive())
                self.assertTrue(d.flag.exists())
                mark = first.mark()
                first.alt("h")
                first.wait_for(logged("Help Requested"), since=mark)
                first.alt("x")
                self.assertEqual(first.wait_exit(), 1)
            self.assertFalse(d.flag.exists())

    def test_every_path_to_the_event_file_meets_the_running_copys_flag(self):
        # Symbolic links (relative, absolute, a chain, up to a directory above)
        # and a hard link from another directory; none leaves a file behind.
        with t.make_event_dir(DAILY) as d:
            other = d.file("other")
            os.mkdir(other)
            os.mkdir(d.file("sub"))
            os.symlink("../events.cfg", other / "relative.cfg")
            os.symlink(str(d.events), other / "absolute.cfg")
            os.symlink("relative.cfg", other / "chain.cfg")
            os.symlink("../events.cfg", d.file("sub") / "up.cfg")
            os.link(d.events, other / "hard.cfg")
            with t.start_tempolet(d, faketime=NOON) as first:
                for typed, cwd in (("relative.cfg", other), ("absolute.cfg", other),
                                   ("chain.cfg", other), ("sub/up.cfg", d.path),
                                   ("hard.cfg", other)):
                    with self.subTest(typed=typed):
                        self.refused_second_copy(typed, cwd)
                self.assertEqual(sorted(os.listdir(other)),
                                 ["absolute.cfg", "chain.cfg", "hard.cfg", "relative.cfg"])
                self.assertEqual(os.listdir(d.file("sub")), ["up.cfg"])
                self.assertTrue(first.alive())
                first.alt("x")
                self.assertEqual(first.wait_exit(), 1)
            # And the other way round: started through the hard link first.
            with t.start_tempolet(other / "hard.cfg", faketime=NOON) as first:
                with t.Program.start([t.binary("tempolet"), "events.cfg"], cwd=d.path,
                                     faketime=NOON) as second:
                    self.assertEqual(second.wait_exit(10), 4)
                self.assertFalse(d.flag.exists())
                first.alt("x")
                self.assertEqual(first.wait_exit(), 1)

    def test_copies_started_together_exactly_one_runs(self):
        with t.make_event_dir(DAILY) as d:
            copies = [t.Program.start([t.binary("tempolet"), "events.cfg"], cwd=d.path,
                                      faketime=NOON) for _ in range(8)]
            try:
                t.wait_until(lambda: sum(not c.alive() for c in copies) >= 7, 30)
                running = [c for c in copies if c.alive()]
                self.assertEqual(len(running), 1)
                for c in copies:
                    if c is not running[0]:
                        self.assertEqual(c.wait_exit(), 4)
                running[0].wait_for(TIME + " Next: ")
                running[0].alt("x")
                self.assertEqual(running[0].wait_exit(), 1)
                self.assertFalse(d.flag.exists())
            finally:
                for c in copies:
                    c.close()

    def test_flag_that_cannot_be_created_counts_as_already_running(self):
        with t.make_event_dir("") as d:
            typed = "no-such-dir/events.cfg"
            with t.Program.start([t.binary("tempolet"), typed], cwd=d.path) as p:
                self.assertEqual(p.wait_exit(), 4)
                self.assertIn("TEMPOLET already running on %s\n" % typed, p.text())
                self.assertNotIn("Cannot Open", p.text())

    def test_leftover_flag_file_does_not_block_and_is_deleted_at_the_end(self):
        with t.make_event_dir(DAILY) as d:
            d.flag.write_bytes(b"")
            with t.start_tempolet(d, faketime=NOON) as p:
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
            self.assertFalse(d.flag.exists())


class MissingEventFile(unittest.TestCase):
    def test_cannot_open_exits_2_and_leaves_no_flag_file(self):
        # A missing file, an option the scheduler does not have (its one
        # argument is the event file: help is tempolet-check's), a directory.
        for typed in ("events.cfg", "--help", "jobs"):
            with self.subTest(typed=typed), t.make_event_dir("") as d:
                os.unlink(d.events)
                os.mkdir(d.file("jobs"))
                with t.Program.start([t.binary("tempolet"), typed], cwd=d.path,
                                     faketime=NOON) as p:
                    self.assertEqual(p.wait_exit(60), 2)
                    out = p.text()
                self.assertRegex(out, "\n" + logged("Cannot Open " + typed) + r"\Z")
                self.assertNotIn("Begin", out)
                self.assertEqual(sorted(os.listdir(d.path)), ["jobs"])
                self.assertEqual(os.listdir(d.file("jobs")), [])


class FirstLines(unittest.TestCase):
    def test_banner_begin_and_next_line_in_order(self):
        with t.make_event_dir(DAILY) as d:
            with t.start_tempolet(d, faketime=NOON) as p:
                self.assertRegex(
                    p.text(), r"\A\n[^\n]*Tempolet[^\n]*1\.03[^\n]*\n\n"
                    + "12:00:0\\d Begin, Tempolet 1.03\n\n"
                    + "12:00:0\\d " + re.escape("Next: " + DAILY_LINE) + "\n\\Z")

    def test_file_without_events_gives_empty_next_lines(self):
        with t.make_event_dir("; only a comment\n\n   \t\n") as d:
            with t.start_tempolet(d, faketime=NOON) as p:
                self.assertRegex(p.text(), TIME + " Next: \n")
                mark = p.mark()
                p.alt("h")
                p.wait_for(HELP + "\n" + TIME + " Next: \n", since=mark)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
                self.assertNotIn("Executing", p.text())
            # No log file is created anywhere.
            self.assertEqual(sorted(os.listdir(d.path)), ["events.cfg"])

    def test_dos_line_ends_and_ctrl_z_read_as_text(self):
        text = (b"; written elsewhere\r\n\"One\" All 18:00 one\r\n"
                b"\"Two\" Mon 09:15 two V\r\n\x1a\"Gone\" All 18:00 gone\r\nGarbage\r\n")
        with t.make_event_dir(text) as d:
            with t.start_tempolet(d, faketime=NOON) as p:
                mark = p.mark()
                p.alt("s")
                p.wait_for(r"Done\.\n", since=mark)
                listing = p.since(mark)
                self.assertIn("  1 %s\n  2 %s\n\nDone." % (
                    t.describe_line("One", "All", "18:00", "one"),
                    t.describe_line("Two", "Mon", "09:15", "two", "V")), listing)
                self.assertNotIn("Line ", p.text())
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)


if __name__ == "__main__":
    t.main()
