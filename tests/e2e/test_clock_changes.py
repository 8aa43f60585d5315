#!/usr/bin/env python3
"""The scheduler in the nights of real clock changes, with the clock started by
an offset from the real time (not libfaketime's "@date" form, which converts
its date with mktime inside the program and so hides what the program itself
would do): a time the clock skips runs at the end of the gap, a time it shows
twice runs at its first instance and only then, also across ALT-R, and
tempolet-check names the same instants. Also: with TZ unset, a replaced
system zone is followed while the program runs."""

import calendar
import datetime
import os
import re
import shutil
import time
import unittest

import tempolet_e2e as t

t.require("tempolet", "tempolet-check", faketime=True)

# Seconds that CTest gives each case (list_cases.py reads it): a case may wait 2 x 120 s.
CASE_TIMEOUT = 300

ZONEINFO = "/usr/share/zoneinfo/"


def utc(text):
    """Seconds since the epoch of a UTC "YYYY-MM-DD HH:MM:SS"."""
    return calendar.timegm(time.strptime(text, "%Y-%m-%d %H:%M:%S"))


def record(tag):
    """A verbatim command that appends the tag, the UTC time and the local time
    with its offset to runs.txt."""
    return '"echo %s $(date -u +%%%%F_%%%%T) $(date +%%%%F_%%%%H:%%%%M%%%%z) >> runs.txt" V' % tag


def events(*rows):
    return "LogFile clock.log\n" + "".join(
        '"%s" %s %s\n' % (tag, rule, record(tag)) for tag, rule in rows)


def runs(d):
    """(tag, UTC datetime, "YYYY-MM-DD_HH:MM+hhmm") of every run so far."""
    data = (t.read_bytes(d.file("runs.txt")) or b"").decode()
    found = []
    for line in data.splitlines():
        tag, when, local = line.split()
        found.append((tag, datetime.datetime.strptime(when, "%Y-%m-%d_%H:%M:%S"), local))
    return found


def at(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")


# A run may be recorded a little after its moment while the sped-up clock runs
# on during the start of its command.
SLACK = datetime.timedelta(minutes=2)


class Scheduler:
    """tempolet on `d` in zone `tz`, its clock started at the UTC `start` and
    sped up `speed` times."""

    def __init__(self, d, tz, start, speed):
        self.start, self.speed = utc(start), speed
        env = dict(t.faketime_offset_env(self.start, speed), TZ=tz)
        self.began = time.time()
        self.program = t.start_tempolet(d, env=env)

    def fake_now(self):
        return self.start + (time.time() - self.began) * self.speed

    def wait_until_fake(self, text):
        """Paces the test (not a proof of anything): returns once the fake
        clock has reached the UTC `text`."""
        delay = (utc(text) - self.fake_now()) / self.speed
        if delay > 0:
            time.sleep(delay)

    def stop(self):
        self.program.alt("x")
        return self.program.wait_exit()


class ClockChanges(unittest.TestCase):
    def wait_runs(self, d, count, timeout=120):
        t.wait_until(lambda: len(runs(d)) >= count, timeout)
        return runs(d)

    def assert_ran(self, got, expected):
        """`got` as runs() gives it; `expected` as (tag, UTC text, offset)."""
        self.assertEqual([r[0] for r in got], [e[0] for e in expected], got)
        for (tag, when, local), (_, want, offset) in zip(got, expected):
            self.assertTrue(at(want) <= when <= at(want) + SLACK,
                            "%s ran at %s UTC, due %s UTC" % (tag, when, want))
            self.assertTrue(local.endswith(offset), "%s ran at %s" % (tag, local))

    def test_dublin_spring_gap_started_before_it(self):
        # 01:00 GMT becomes 02:00 IST on 28 March 2021. Started at 00:45 GMT,
        # the 01:30 that never shows runs once, at 02:00 IST.
        text = events(("E", "28-Mar 01:30"), ("After", "28-Mar 02:20"))
        with t.make_event_dir(text) as d:
            s = Scheduler(d, "Europe/Dublin", "2021-03-28 00:45:00", speed=120)
            with s.program:
                got = self.wait_runs(d, 2)
                self.assertEqual(s.stop(), 1)
            self.assert_ran(runs(d), [("E", "2021-03-28 01:00:00", "+0100"),
                                      ("After", "2021-03-28 01:20:00", "+0100")])

    def test_london_repeated_hour_with_a_reload_in_its_second_pass(self):
        # 02:00 BST becomes 01:00 GMT on 31 October 2021. The 01:30 event runs
        # at 01:30 BST; ALT-R at about 01:12 GMT sees it as past.
        text = events(("E", "31-Oct 01:30"), ("After", "31-Oct 02:10"))
        with t.make_event_dir(text) as d:
            s = Scheduler(d, "Europe/London", "2021-10-31 00:28:00", speed=120)
            with s.program as p:
                self.wait_runs(d, 1)
                s.wait_until_fake("2021-10-31 01:12:00")
                mark = p.mark()
                p.alt("r")
                reload = p.wait_for(r"(\d\d:\d\d:\d\d) Reloading Cfg\n", since=mark)
                p.wait_for(t.TIME + " Next: ", since=mark)
                self.wait_runs(d, 2)
                self.assertEqual(s.stop(), 1)
            self.assert_ran(runs(d), [("E", "2021-10-31 00:30:00", "+0100"),
                                      ("After", "2021-10-31 02:10:00", "+0000")])
            # The reload came after the run, at a wall time before 01:30: in
            # the second pass of the hour.
            executed = re.search(r"(\d\d:\d\d):\d\d Executing echo E ", p.text())
            self.assertEqual(executed.group(1), "01:30")
            self.assertLess(executed.start(), reload.start_abs)
            self.assertTrue("01:00:00" <= reload.group(1) < "01:30:00", reload.group(1))

    def test_new_york_repeated_hour_agrees_with_tempolet_check(self):
        # 02:00 EDT becomes 01:00 EST on 7 November 2021. B stands behind A and
        # runs late with it; C ends the first pass; nothing runs in the second
        # pass; D runs at 02:00 EST.
        text = events(("A", "7-Nov 01:30"), ("B", "7-Nov 01:25"), ("C", "7-Nov 01:55"),
                      ("D", "7-Nov 02:00"))
        with t.make_event_dir(text) as d:
            check = t.run_check(["events.cfg", "--from", "2021-11-07 01:20", "--next", "4"],
                                tz="America/New_York", cwd=d.path)
            listed = t.check_rows(check.stdout)
            rows = [(row.date, row.hhmm, row.offset, row.name) for row in listed]
            self.assertEqual(rows, [("2021-11-07", "01:30", "-0400", "A"),
                                    ("2021-11-07", "01:30", "-0400", "B"),
                                    ("2021-11-07", "01:55", "-0400", "C"),
                                    ("2021-11-07", "02:00", "-0500", "D")], check.stdout)
            s = Scheduler(d, "America/New_York", "2021-11-07 05:20:00", speed=180)
            with s.program:
                self.wait_runs(d, 4)
                self.assertEqual(s.stop(), 1)
            predicted = [(row.name, str(row.utc.replace(tzinfo=None)), row.offset)
                         for row in listed]
            self.assert_ran(runs(d), predicted)


def zone_follow_possible():
    if os.geteuid() != 0:
        return "needs root for a private mount namespace"
    if shutil.which("unshare") is None or shutil.which("mount") is None:
        return "needs unshare and mount"
    if not os.path.exists("/etc/localtime"):
        return "the system has no /etc/localtime"
    for zone in ("Etc/UTC", "Europe/Berlin"):
        if not os.path.exists(ZONEINFO + zone):
            return "no zone data for " + zone
    return None


class SystemZone(unittest.TestCase):
    @unittest.skipIf(zone_follow_possible(), zone_follow_possible())
    def test_a_replaced_system_zone_is_followed_with_tz_unset(self):
        # In a mount namespace of its own the program sees our file as
        # /etc/localtime: UTC at first, then Berlin written over it. The 12:00
        # event, two hours ahead in UTC, is due at once in Berlin (10:00 UTC).
        with t.make_event_dir(events(("E", "10-Jun 12:00"))) as d:
            zone = d.file("localtime")
            shutil.copyfile(ZONEINFO + "Etc/UTC", zone)
            os.utime(zone, (0, 0))  # so that the rewrite cannot keep its time
            bind = 'mount --bind "$0" /etc/localtime && exec "$@"'
            argv = ["unshare", "--mount", "--propagation", "private", "sh", "-c", bind,
                    str(zone), str(t.binary("tempolet")), "events.cfg"]
            env = dict(t.faketime_offset_env(utc("2024-06-10 09:59:00"), 10), TZ=None)
            with t.Program.start(argv, cwd=d.path, env=env) as p:
                p.wait_for(t.READY)
                self.assertRegex(p.text(), r"\n09:59:\d\d Begin")
                with open(ZONEINFO + "Europe/Berlin", "rb") as source:
                    data = source.read()
                with open(zone, "r+b") as target:
                    target.truncate()
                    target.write(data)
                p.wait_for(r"\n12:00:\d\d Executing echo E ", timeout=60)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
            [(tag, when, local)] = runs(d)
            self.assertTrue(at("2024-06-10 10:00:00") <= when <= at("2024-06-10 10:00:00") + SLACK,
                            when)
            self.assertTrue(local.endswith("+0200"), local)


if __name__ == "__main__":
    t.main()
