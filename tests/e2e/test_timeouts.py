#!/usr/bin/env python3
"""The 30-second waits of the console, on a clock that runs ten times fast.

Durations are read from the program's own timestamps, so the checks hold
whether or not the waits really speed up.
"""

import re
import time
import unittest

import tempolet_e2e as t
from tempolet_e2e import TIME

t.require("tempolet", faketime=True)

SPEED = 10
TEXT = "LogFile t.log\n" + "".join('"E%d" All 18:00 "echo ran-%d" V\n' % (n, n)
                                   for n in range(1, 21))


def seconds(stamp):
    h, m, s = (int(x) for x in stamp.split(":"))
    return h * 3600 + m * 60 + s


def fake_sleep(fake_seconds):
    time.sleep(fake_seconds / SPEED)


def start():
    d = t.make_event_dir(TEXT)
    return d, t.start_tempolet(d, faketime="2024-03-08 12:00:00", speed=SPEED)


def stamp_of(p, message, since):
    return seconds(p.wait_for("(%s) %s" % (TIME, re.escape(message)), since=since,
                              timeout=120)[1])


def help_stamp(p):
    """ALT-H; the time of its " Help Requested" once its " Next:" line is out."""
    mark = p.mark()
    p.alt("h")
    m = p.wait_for("(%s) Help Requested\n%s\n%s Next: .*\n" % (TIME, re.escape(t.HELP), TIME),
                   since=mark)
    return seconds(m[1])


class PromptTimeout(unittest.TestCase):
    def test_prompt_left_alone_ends_after_30_seconds_and_runs_nothing(self):
        d, p = start()
        with d, p:
            t0 = help_stamp(p)
            mark = p.event_prompt()
            fake_sleep(20)
            self.assertNotIn("Next:", p.since(mark))
            m = p.wait_for(r"\A" + re.escape("\nEvent # to Execute: \n\n\n") + "(%s) Next: " % TIME,
                           since=mark, timeout=120)
            waited = seconds(m[1]) - t0
            self.assertGreaterEqual(waited, 30)
            self.assertLess(waited, 40)
            p.alt("x")
            self.assertEqual(p.wait_exit(), 1)
            log = t.read_bytes(d.file("t.log")).decode("latin-1")
            after_help = log.split("Help Requested\r\n", 1)[1]
            # The help's own " Next:" line, the one after the time-out, then ALT-X.
            self.assertRegex(after_help, r"\A(  [^\n]* TPLT Next: [^\n]*\r\n){2}  [^\n]* TPLT Exit Requested")

    def test_every_key_restarts_the_30_seconds(self):
        d, p = start()
        with d, p:
            t0 = help_stamp(p)
            mark = p.event_prompt()
            for key in ("1", "right", "9", "backspace"):
                fake_sleep(20)
                p.send(t.KEYS.get(key, key))
            fake_sleep(20)
            p.key("enter")
            ran = stamp_of(p, "Manually Activated Execution of Event 1", mark)
            self.assertGreaterEqual(ran - t0, 100)
            self.assertNotIn("Next:", p.since(mark).split("Manually")[0])


class PageWaitTimeout(unittest.TestCase):
    def test_listing_goes_on_by_itself_after_30_seconds(self):
        d, p = start()
        with d, p:
            mark = p.mark()
            p.alt("s")
            t0 = stamp_of(p, "ShowEvents Requested", mark)
            m = p.wait_for(re.escape("\nPress any key to continue\n\n"), since=mark)
            fake_sleep(20)
            self.assertNotIn("Done", p.since(m.end_abs))
            m = p.wait_for(r"\A\nDone\.\n\n\n(%s) Next: " % TIME, since=m.end_abs, timeout=120)
            waited = seconds(m[1]) - t0
            self.assertGreaterEqual(waited, 30)
            self.assertLess(waited, 40)


if __name__ == "__main__":
    t.main()
