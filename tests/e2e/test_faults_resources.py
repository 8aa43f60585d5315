#!/usr/bin/env python3
"""Thousands of commands that end at once leave no descriptor, memory or
zombie process behind."""

import re
import threading
import time
import unittest

import fault_helpers as fh
import tempolet_e2e as t

t.require("tempolet", faketime=True)

# Seconds that CTest gives each case (list_cases.py reads it): the runs may take 240 s.
CASE_TIMEOUT = 300

RUNS = 5000
# Every event is due at 12:01; they run back to back, one per pass.
TEXT = "LogFile sched.log\n" + "".join(
    '"E%d" All 12:01 %s V\n' % (n, "true" if n % 2 else '"exit 3"') for n in range(1, RUNS + 1))


class Sampler(threading.Thread):
    """Notes the most children the scheduler had at once, and zombies among them."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.most_children = 0
        self.samples = 0
        self.seen = 0
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            kids = fh.children(self.pid)
            self.most_children = max(self.most_children, len(kids))
            self.samples += 1
            self.seen += bool(kids)
            time.sleep(0.001)


def executed(d):
    return (t.read_bytes(d.file("sched.log")) or b"").count(b" TPLT Executing ")


class CommandsThatEndAtOnce(unittest.TestCase):
    def test_thousands_of_runs_leak_no_descriptor_memory_or_zombie(self):
        with t.make_event_dir(TEXT) as d:
            with t.start_tempolet(d, faketime="2024-03-08 12:00:30") as p:
                fds_before = fh.open_descriptors(p.pid)
                sampler = Sampler(p.pid)
                sampler.start()
                self.assertTrue(t.wait_until(lambda: executed(d) >= 1000, timeout=60))
                rss_early = int(fh.proc_status(p.pid)["VmRSS"].split()[0])
                self.assertTrue(t.wait_until(lambda: executed(d) >= RUNS, timeout=240))
                p.wait_for(r" Next: \"E1\" ", since=len(p.text()) - 400, timeout=30)
                sampler.stop.set()
                sampler.join()
                time.sleep(0.5)

                status = fh.proc_status(p.pid)
                rss_late = int(status["VmRSS"].split()[0])
                fds_after = fh.open_descriptors(p.pid)
                left = fh.children(p.pid)
                print("%d runs: descriptors %d -> %d, VmRSS after 1000 runs %d kB, after %d "
                      "runs %d kB, at most %d child(ren) in %d samples (%d with one)"
                      % (executed(d), len(fds_before), len(fds_after), rss_early, RUNS, rss_late,
                         sampler.most_children, sampler.samples, sampler.seen))
                print("descriptors:", fds_after)
                self.assertEqual(executed(d), RUNS, "every event ran once")
                self.assertEqual(fds_after, fds_before)
                self.assertEqual(left, [], "no child, zombie or not, is left")
                self.assertLessEqual(sampler.most_children, 1, "one command at a time")
                if not t.SANITIZED:  # the sanitizer's quarantine makes memory grow by itself
                    self.assertLess(rss_late - rss_early, 1024, "memory grows with every run")
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
            log = t.read_bytes(d.file("sched.log")).decode("latin-1")
            runs = re.findall(r"TPLT Executing (true|exit 3)\r\n", log)
            self.assertEqual(len(runs), RUNS)


if __name__ == "__main__":
    t.main()
