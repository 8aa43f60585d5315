#!/usr/bin/env python3
"""The terminal is given back as it was (`stty -g` reads the same) on the ways
out that the orderly-end tests leave aside: a signal while a console command
waits or a command runs, and the early exits 0, 2 and 4."""

import re
import signal
import unittest

import tempolet_e2e as t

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
        p.alt("e")
        p.wait_for(re.escape("Event # to Execute: "))
        p.signal(sig)
    return way


def command_then(sig):
    def way(p, d):
        p.alt("e")
        p.wait_for(re.escape("Event # to Execute: "))
        p.type("1\r")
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


if __name__ == "__main__":
    t.main()
