#!/usr/bin/env python3
"""The console keys while tempolet waits: ALT-E, ALT-H, ALT-S and ignored keys."""

import re
import time
import unittest

import tempolet_e2e as t
from tempolet_e2e import HELP, TIME, logged

t.require("tempolet", faketime=True)

NOON = "2024-03-08 12:00:00"  # a Friday; every event below is due at 18:00 or later

# (rule as written in the file, rule as the program writes it back)
RULES = [("All", "All"), ("Week", "Week"), ("sat|sun", "WeekEnd"), ("fri|MON", "Mon|Fri"),
         ("1|15", "1|15"), ("Fri,5", "Fri,5"), ("Week-jan", "Week-Jan"),
         ("Sun|03,1|5-Mar|Dec", "Sun|3,1|5-Mar|Dec"), ("Mon|Tue|Wed|Thu|Fri|Sat", "Week|Sat"),
         ("|,1", ",1"), ("Mon|Tue|Wed|Thu|Sat", "Mon|Tue|Wed|Thu|Sat")]


def event_file(count):
    lines, described = [], []
    for n in range(1, count + 1):
        rule, back = RULES[(n - 1) % len(RULES)]
        flags = "V" if n % 2 else ""
        lines.append('"E%d" %s 18:%02d "echo ran-%d" %s\n' % (n, rule, n % 60, n, flags))
        described.append(t.describe_line("E%d" % n, back, "18:%02d" % (n % 60), "echo ran-%d" % n,
                                         flags))
    return "".join(lines), described


TEXT, DESCRIBED = event_file(45)
NEXT_E1 = TIME + " " + re.escape("Next: " + DESCRIBED[0]) + "\n"


def start(text=TEXT):
    d = t.make_event_dir(text)
    return d, t.start_tempolet(d, faketime=NOON)


def prompt_and_type(p, keys):
    """ALT-E, then the keys (names of KEYS or literal text), one at a time."""
    mark = p.event_prompt()
    for k in keys:
        p.send(t.KEYS.get(k, k))
        time.sleep(0.05)
    return mark


class ExecuteByNumber(unittest.TestCase):
    def test_number_and_enter_runs_that_event_and_keeps_the_schedule(self):
        d, p = start()
        with d, p:
            mark = prompt_and_type(p, ["2", "enter"])
            p.wait_for(re.escape("\nEvent # to Execute: 2\r\n") + logged(
                "Manually Activated Execution of Event 2") + logged("Executing  echo ran-2")
                + "ran-2\n\n\n" + NEXT_E1, since=mark)

    def test_editing_keys_at_the_prompt(self):
        # (keys, screen echo, event run); Left erases like Backspace, on an empty
        # line neither erases; Right, Up, Home and function keys do nothing.
        cases = [
            (["1", "2", "backspace", "5", "enter"], "12\b \b5\r\n", 15),
            (["9", "left", "left", "backspace", "1", "3", "right", "up", "home", "f1", "f12",
              "enter"], "9\b \b13\r\n", 13),
            (["\t", "4", "\x01", "0", "enter"], "40\r\n", 40),
            # A raw NUL or 0xE0 byte is no prefix: the key after it is not eaten.
            (["\x00", "1", "\xe0", "2", "enter"], "12\r\n", 12),
            # The line holds 255 characters; one more rings the bell and is dropped.
            (["0" * 254 + "39", "enter"], "0" * 254 + "3\x07\r\n", 3),
        ]
        d, p = start()
        with d, p:
            for keys, echo, number in cases:
                with self.subTest(keys=keys):
                    mark = prompt_and_type(p, keys)
                    p.wait_for(re.escape("\nEvent # to Execute: " + echo) + logged(
                        "Manually Activated Execution of Event %d" % number)
                        + TIME + " Executing .*echo ran-%d\n" % number, since=mark)
                    p.wait_for(NEXT_E1, since=mark)

    def test_numbers_that_name_no_event_and_text_that_is_no_number(self):
        cases = [("0", "Event not found\n\n"), ("46", "Event not found\n\n"),
                 ("4294967295", "Event not found\n\n"), ("x7", "\n\n"), ("", "\n\n")]
        d, p = start()
        with d, p:
            for typed, reply in cases:
                with self.subTest(typed=typed):
                    mark = prompt_and_type(p, list(typed) + ["enter"])
                    m = p.wait_for(re.escape("\nEvent # to Execute: " + typed + "\r\n" + reply
                                             + "\n") + NEXT_E1, since=mark)
                    self.assertNotIn("Executing", p.since(mark))
                    self.assertNotIn("Manually", p.since(mark))


class Listing(unittest.TestCase):
    def test_45_events_paged_after_20_and_40_then_done(self):
        d, p = start()
        with d, p:
            mark = p.mark()
            p.alt("s")
            wait = "\nPress any key to continue\n\n"
            m = p.wait_for(re.escape(wait), since=mark)
            p.assert_absent(" 21 ", 1.5, since=m.end_abs)
            p.send("x")
            m = p.wait_for(re.escape(wait), since=m.end_abs)
            p.assert_absent(" 41 ", 1.5, since=m.end_abs)
            p.key("up")  # an extended key ends the wait and leaves nothing behind
            p.wait_for(r"\nDone\.\n\n\n" + NEXT_E1, since=m.end_abs)
            rows = ["%3d %s\n" % (n, DESCRIBED[n - 1]) for n in range(1, 46)]
            expected = (logged("ShowEvents Requested") + re.escape(
                "\nConfigured Events\n\n" + "".join(rows[:20]) + wait + "".join(rows[20:40])
                + wait + "".join(rows[40:]) + "\nDone.\n\n\n") + NEXT_E1)
            self.assertRegex(p.since(mark), r"\A" + expected + r"\Z")
            mark = prompt_and_type(p, ["3", "enter"])
            p.wait_for(re.escape("Event # to Execute: 3\r\n")
                       + logged("Manually Activated Execution of Event 3"), since=mark)

    def test_exactly_20_events_wait_right_before_done(self):
        text, described = event_file(20)
        d, p = start(text)
        with d, p:
            mark = p.mark()
            p.alt("s")
            m = p.wait_for(re.escape("%3d %s\n" % (20, described[19])
                                     + "\nPress any key to continue\n\n"), since=mark)
            p.assert_absent("Done", 1.5, since=m.end_abs)
            p.send("\r")
            p.wait_for(r"\A\nDone\.\n\n\n" + TIME + " Next: ", since=m.end_abs)


class HelpAndIgnoredKeys(unittest.TestCase):
    def test_alt_h_in_every_form_prints_the_help(self):
        # A terminal's ALT (ESC and the letter together), upper case, and a user
        # pressing ESC, then the letter.
        d, p = start()
        with d, p:
            for form in (b"\x1bh", b"\x1bH", b"\x1b"):
                with self.subTest(form=form):
                    mark = p.mark()
                    p.send(form)
                    if form == b"\x1b":
                        time.sleep(0.2)
                        p.send("h")
                    p.wait_for(r"\A" + logged("Help Requested") + re.escape(HELP + "\n")
                               + NEXT_E1 + r"\Z", since=mark)

    def test_nul_and_0xe0_bytes_are_keys_that_nothing_acts_on(self):
        # Taken for the prefix of an extended key, either byte would make the
        # next one a scan code: "-" is ALT-X's, Ctrl-R ALT-E's, Ctrl-_ ALT-S's.
        for raw in (b"\x00-", b"\x00\x12", b"\xe0\x1f", b"\xe0-"):
            d, p = start()
            with self.subTest(raw=raw), d, p:
                mark = p.mark()
                p.send(raw)
                p.alt("h")
                p.wait_for(r"\A" + logged("Help Requested"), since=mark)

    def test_a_nul_or_0xe0_byte_last_does_not_hold_up_the_schedule(self):
        for raw in (b"\x00", b"\xe0"):
            with self.subTest(raw=raw), t.make_event_dir(TEXT) as d:
                with t.start_tempolet(d, faketime="2024-03-08 18:00:57") as p:
                    p.send(raw)
                    p.wait_for(logged("Executing echo ran-1") + "ran-1\n", timeout=15)

    def test_ordinary_keys_arrows_and_lone_escape_are_ignored(self):
        d, p = start()
        with d, p:
            mark = p.mark()
            for k in ("a", "enter", "1", "up", "left", "f1", "f10", "pgdn", "delete", "esc"):
                p.send(t.KEYS.get(k, k))
                time.sleep(0.1)
            time.sleep(1.0)  # longer than a lone ESC waits for its letter
            p.assert_absent(r"[\s\S]", 1.5, since=mark)
            p.alt("h")
            p.wait_for(r"\A" + logged("Help Requested"), since=mark)


if __name__ == "__main__":
    t.main()
