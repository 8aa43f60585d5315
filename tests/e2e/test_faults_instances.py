#!/usr/bin/env python3
"""One scheduler per event file, however many copies start and however the
running one ends."""

import os
import signal
import time
import unittest

import fault_helpers as fh
import tempolet_e2e as t
from tempolet_e2e import logged

t.require("tempolet")

TEXT = '"Daily" All 18:00 "echo ran >> runs.txt" V\n'
REFUSED = "TEMPOLET already running on events.cfg\n"
NEXT = logged("Next: " + t.describe_line("Daily", "All", "18:00", "echo ran >> runs.txt", "V"))
COPIES = 50


def survivors(procs):
    return [p for p in procs if p.poll() is None]


class ManyCopies(unittest.TestCase):
    def test_fifty_copies_at_one_instant_one_runs_the_rest_exit_4_at_once(self):
        for round_ in range(3):
            with self.subTest(round=round_), t.make_event_dir(TEXT) as d:
                argv = [t.binary("tempolet"), "events.cfg"]
                procs, released = fh.start_together([argv] * COPIES, cwd=d.path)
                try:
                    runner = self._runner(procs)
                    refused = [p for p in procs if p is not runner]
                    codes = fh.wait_all(refused, timeout=20)
                    took = time.monotonic() - released
                    print("round %d: %d refused within %.2fs" % (round_, len(refused), took))
                    self.assertEqual(codes, [4] * (COPIES - 1))
                    for p in refused:
                        self.assertTrue(fh.output(p).endswith(REFUSED), fh.output(p))
                    self.assertTrue(runner.poll() is None, "the one copy keeps running")
                    self.assertTrue(d.flag.exists())
                    runner.send_signal(signal.SIGTERM)
                    self.assertEqual(fh.wait_all([runner], 20), [1])
                    self.assertRegex(fh.output(runner), logged("End, Tempolet 1.03") + r"\Z")
                    self.assertFalse(d.flag.exists())
                finally:
                    fh.finish(procs)

    def _runner(self, procs):
        # The one copy that logged its start; wait for it, then it is known.
        found = t.wait_until(lambda: [p for p in procs if "Begin, Tempolet 1.03" in fh.output(p)],
                             timeout=20)
        self.assertEqual(len(found), 1, "exactly one copy starts")
        return found[0]

    def test_copies_started_while_the_running_one_ends_never_run_two_at_once(self):
        # The copy that ends deletes its flag file while still holding it;
        # a starter that opened the old file must not count as holding the new.
        for round_ in range(3):
            with self.subTest(round=round_), t.make_event_dir(TEXT) as d:
                first = t.start_tempolet(d, tty=False)
                try:
                    argv = [t.binary("tempolet"), "events.cfg"]
                    procs, _ = fh.start_together([argv] * 30, cwd=d.path)
                    first.signal(signal.SIGTERM)
                    self.assertEqual(first.wait_exit(), 1)
                    time.sleep(2 * t.SLOW)
                    running = survivors(procs)
                    print("round %d: %d of 30 took over" % (round_, len(running)))
                    self.assertLessEqual(len(running), 1, "two copies run on one event file")
                    for p in procs:
                        if p not in running:
                            self.assertEqual(p.returncode, 4, fh.output(p))
                    for p in running:
                        self.assertTrue(d.flag.exists())
                        p.send_signal(signal.SIGTERM)
                        self.assertEqual(fh.wait_all([p], 20), [1])
                    self.assertFalse(d.flag.exists())
                finally:
                    first.close()
                    fh.finish(procs)


def replace_flag(d):
    spare = d.file("spare")
    spare.write_bytes(b"")
    os.replace(spare, d.flag)


class FlagFileTouched(unittest.TestCase):
    def test_a_deleted_or_replaced_flag_is_taken_again_and_a_second_start_refused(self):
        for name, touch in (("deleted", lambda d: os.unlink(d.flag)), ("replaced", replace_flag)):
            with self.subTest(name), t.make_event_dir(TEXT) as d:
                with t.start_tempolet(d, tty=False) as first:
                    touch(d)
                    self.assertTrue(t.wait_until(lambda: fh.locked_by_other(d.flag), timeout=10),
                                    "the running copy did not take its flag file again")
                    with t.start_tempolet(d, ready=False, tty=False) as second:
                        self.assertEqual(second.wait_exit(), 4)
                        self.assertEqual(second.text().count(REFUSED), 1)
                    self.assertTrue(first.alive())
                    first.signal(signal.SIGTERM)
                    self.assertEqual(first.wait_exit(), 1)
                self.assertFalse(d.flag.exists())

    def test_the_older_copy_ends_when_another_took_its_flag_and_leaves_that_flag(self):
        with t.make_event_dir(TEXT) as d:
            with t.start_tempolet(d, tty=False) as first:
                first.signal(signal.SIGSTOP)  # so that the new copy surely comes first
                os.unlink(d.flag)
                # And the event file saved anew by a rename, as editors do: the
                # first copy's mark on the event file went with the old one.
                d.write(TEXT, "saved.cfg")
                os.replace(d.file("saved.cfg"), d.events)
                with t.start_tempolet(d, tty=False) as second:
                    mark = first.mark()
                    first.signal(signal.SIGCONT)
                    self.assertEqual(first.wait_exit(), 1)
                    self.assertRegex(first.since(mark), r"\A" + logged(
                        "Busy Flag Taken Over: events.BSY") + logged("Exit Requested") + "\n"
                        + NEXT + logged("End, Tempolet 1.03") + r"\Z")
                    self.assertTrue(second.alive())
                    self.assertTrue(fh.locked_by_other(d.flag), "the new copy's flag was deleted")
                    second.signal(signal.SIGTERM)
                    self.assertEqual(second.wait_exit(), 1)
            self.assertFalse(d.flag.exists())


class KilledCopy(unittest.TestCase):
    def test_sigkill_leaves_the_flag_and_the_next_start_runs_and_deletes_it(self):
        with t.make_event_dir(TEXT) as d:
            with t.start_tempolet(d, tty=False) as p:
                p.signal(signal.SIGKILL)
                self.assertEqual(p.wait_exit(), -signal.SIGKILL)
            self.assertTrue(d.flag.exists(), "a killed copy cannot delete its flag file")
            with t.start_tempolet(d) as p:
                self.assertTrue(d.flag.exists())
                mark = p.mark()
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
                self.assertRegex(p.since(mark), logged("End, Tempolet 1.03") + r"\Z")
            self.assertFalse(d.flag.exists())


if __name__ == "__main__":
    t.main()
