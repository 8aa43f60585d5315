#!/usr/bin/env python3
"""tempolet-check --export-crontab under Debian's own cron daemon and crontab(1).

The daemon runs privately (cron_daemon.py), with its clock started a few seconds before the
jobs' minute. What its jobs write is held against what the scheduler itself writes for the
same event file; the limits of Debian's crontab(1) and daemon are met at their edges.
"""

import os
import re
import unittest

import subprocess

import cron_daemon
import tempolet_e2e as t
from test_run_record import record_fields

t.require("tempolet", "tempolet-check", "tempolet-run", faketime=True)

WHY_NOT = cron_daemon.unavailable()

# Commands whose backslashes and percent signs each cron reads its own way. In the file %% is
# one %.
HOSTILE = [
    ("bs", r"printf '%%s\n' 'a\\b' >o1"),
    ("pct", r"printf '%%s\n' 'a\%%b' >o2"),
    ("both", r"printf '%%s\n' 'a\\\%%b' >o3"),
    ("plain", r"printf '%%s|' 100%% '%%d' x%%%%y >o4"),
    ("ends", r"printf '%%s|' '\\' x\\\\ >o5; : \\"),
    ("even", r"printf '%%s\n' 'a\\%%b' >o6"),
]
OUTPUTS = ["o1", "o2", "o3", "o4", "o5", "o6"]


def event_file(events, hhmm="10:00"):
    return "".join('"%s" All %s "%s" V\n' % (name, hhmm, command) for name, command in events)


def export(d, *options):
    return t.run_check([d.events, "--export-crontab", *options], encoding="latin-1")


def quiet(crontab):
    """The crontab with cron's mail turned off, as its header says to."""
    return 'MAILTO=""\n' + crontab


def scheduler_outputs(d):
    """What the scheduler's runs of the 10:00 events write."""
    with t.start_tempolet(d, faketime="2024-01-01 09:59:57") as p:
        done = t.wait_until(lambda: all(d.file(o).exists() for o in OUTPUTS), 30)
        assert done, p.text()
        p.wait_for(r"Executing.*o5", timeout=10)
    return {o: d.file(o).read_bytes() for o in OUTPUTS}


@unittest.skipIf(WHY_NOT, WHY_NOT)
class DebiansCronRunsTheSchedulersCommands(unittest.TestCase):
    def test_backslashes_and_percent_signs_reach_the_shell_as_the_scheduler_hands_them(self):
        d = t.make_event_dir(event_file(HOSTILE))
        expected = scheduler_outputs(d)
        self.assertEqual(expected["o1"], b"a\\\\b\n")  # the scheduler changes nothing
        for o in OUTPUTS:
            os.unlink(d.file(o))
        r = export(d)  # this system's cron: Debian's
        self.assertEqual(r.returncode, 0, r)
        with cron_daemon.Daemon(quiet(r.stdout), "2024-01-01 09:59:56") as cron:
            # Every line that cron takes writes o1 at least; the rest follow at once.
            cron.wait_for([d.file("o1")])
            t.wait_until(lambda: all(d.file(o).exists() for o in OUTPUTS), 3)
        ran = {o: t.read_bytes(d.file(o)) for o in OUTPUTS}
        self.assertEqual(ran, expected)
        self.assertTrue(r.stdout.startswith("# Crontab for Debian's cron, written by "
                                            "tempolet-check from\n"), r.stdout)
        self.assertEqual(r.stdout, export(d, "--export-crontab=debian").stdout)

    def test_the_cronie_spelling_leaves_out_what_cronie_cannot_pass_on(self):
        d = t.make_event_dir(event_file(HOSTILE))
        r = export(d, "--export-crontab=cronie")
        self.assertTrue(r.stdout.startswith("# Crontab for cronie,"), r.stdout)
        for number, name in ((2, "pct"), (3, "both")):
            self.assertIn('# Line %d, event %d "%s": no line written: a %% follows a backslash '
                          '(an odd run of them), which cronie cannot pass on\n'
                          % (number, number, name), r.stdout)
        # Written for cronie, Debian's cron would take a backslash from the first line.
        self.assertIn(r"printf '\%s\n' 'a\\b' >o1", r.stdout)
        # A % after two backslashes gets a third, which cronie drops.
        self.assertIn(r"printf '\%s\n' 'a\\\%b' >o6", r.stdout)


def deep_directory(length):
    """A new directory whose absolute path has exactly `length` characters."""
    base = str(t.scratch_dir())
    parts, left = [], length - len(base)
    while left > 0:
        part = min(left - 1, 200)
        if left - 1 - part == 1:  # a last part of nothing cannot be
            part -= 1
        parts.append("d" * part)
        left -= part + 1
    path = os.path.join(base, *parts)
    os.makedirs(path)
    assert len(path) == length, (len(path), length)
    return path


@unittest.skipIf(WHY_NOT, WHY_NOT)
class DebiansLimits(unittest.TestCase):
    COMMAND = "echo ran >o"
    PREFIX = len("cd '' || exit 1; ")

    def line_for(self, directory):
        d = t.make_event_dir('"long" All 10:00 "%s" V\n' % self.COMMAND)
        events = os.path.join(directory, "events.cfg")
        os.replace(d.events, events)
        return t.run_check([events, "--export-crontab"], encoding="latin-1")

    def test_a_command_of_998_characters_runs_and_one_of_999_is_left_out_with_its_reason(self):
        fits = deep_directory(998 - self.PREFIX - len(self.COMMAND))
        r = self.line_for(fits)
        self.assertEqual((r.returncode, r.stderr), (0, ""), r)
        text = r.stdout
        line = next(x for x in text.splitlines() if x.startswith("0 10 "))
        self.assertEqual(len(line), len("0 10 * * * ") + 998, line)
        with cron_daemon.Daemon(quiet(text), "2024-01-01 09:59:56") as cron:
            self.assertEqual(cron.wait_for([os.path.join(fits, "o")]), {"o": b"ran\n"})

        longer = deep_directory(999 - self.PREFIX - len(self.COMMAND))
        r = self.line_for(longer)
        text = r.stdout
        self.assertIn('# Line 1, event 1 "long": no line written: its command is 999 characters '
                      "long, and Debian's cron takes at most 998\n", text)
        # Piped into crontab(1), the crontab is not seen: the terminal is told.
        self.assertEqual((r.returncode, r.stderr),
                         (73, 'Line 1, event 1 "long" not exported: its command is 999 '
                          "characters long, and Debian's cron takes at most 998\n"))
        self.assertIn("at most 998\n# The events' variables end here.\n", text)
        # The line it did not write, written by hand, is refused by crontab(1) whole.
        status, said = cron_daemon.install(
            "0 10 * * * cd '%s' || exit 1; %s\n" % (longer, self.COMMAND))
        self.assertNotEqual(status, 0)
        self.assertIn("command too long", said)

    def many(self, count, at_ten):
        """`count` events at 03:00, those numbered in `at_ten` at 10:00 writing rN."""
        return "".join('"e%d" All %s "echo %d >r%d" V\n'
                       % (n, "10:00" if n in at_ten else "03:00", n, n)
                       for n in range(1, count + 1))

    def test_a_crontab_for_2400_events_has_fewer_lines_and_runs_all_of_them(self):
        count = 2400
        d = t.make_event_dir(self.many(count, {count}))
        r = export(d)
        self.assertEqual(r.returncode, 0, r)
        self.assertIn("The crontab has no blank lines: Debian's cron takes at most 10000 lines\n",
                      r.stderr)
        self.assertLessEqual(r.stdout.count("\n"), 10000)
        with cron_daemon.Daemon(quiet(r.stdout), "2024-01-01 09:59:56") as cron:
            self.assertEqual(cron.wait_for([d.file("r%d" % count)]), {"r2400": b"2400\n"})
        # Five lines an event, a blank one, its comment, two variables and its line, and
        # crontab(1) takes none of it.
        spread = re.sub(r"\n# Line ", "\n\n# Line ", r.stdout)
        status, said = cron_daemon.install(spread)
        self.assertNotEqual(status, 0)
        self.assertIn("crontab is too long; maximum number of lines is 10000.", said)

    def test_events_past_10000_lines_are_left_out_each_named_and_the_rest_runs(self):
        count = 10500
        d = t.make_event_dir(self.many(count, set()))
        r = export(d)
        self.assertEqual(r.returncode, 73, r.stderr)
        named = [int(m.group(1)) for m in re.finditer(
            r'^Line (\d+), event \1 "e\1" not exported: Debian\'s cron takes at most 10000 lines '
            r"a crontab$", r.stderr, re.M)]
        first = named[0]
        self.assertEqual(named, list(range(first, count + 1)))
        # Three lines an event (its two variables and its line) up to the ten
        # lines left for the user's own; filled to the limit, one more is too many.
        lines = r.stdout.count("\n")
        self.assertIn(lines, (9988, 9989, 9990))
        own = "".join("# mine %d\n" % n for n in range(10000 - 1 - lines))
        self.assertEqual(cron_daemon.install(own + 'MAILTO=""\n' + r.stdout)[0], 0)
        status, said = cron_daemon.install("# one more\n" + own + 'MAILTO=""\n' + r.stdout)
        self.assertIn("crontab is too long", said)
        probes = {1, first - 1, first, count}
        d.write(self.many(count, probes))
        r = export(d)
        self.assertIn("Line %d, event %d " % (first, first), r.stderr)
        with cron_daemon.Daemon(quiet(r.stdout), "2024-01-01 09:59:56") as cron:
            ran = cron.wait_for([d.file("r1"), d.file("r%d" % (first - 1))])
            t.wait_until(lambda: False, 2)
        self.assertEqual(sorted(ran), ["r1", "r%d" % (first - 1)])
        self.assertFalse(d.file("r%d" % first).exists())
        self.assertFalse(d.file("r%d" % count).exists())


@unittest.skipIf(WHY_NOT, WHY_NOT)
class RecordsOfCronsRuns(unittest.TestCase):
    # Names that cron's variable lines must carry as they are: quotes of both kinds,
    # a percent sign, a backslash, a blank in front, a control character, a quote
    # in front.
    NAMES = ['Say ""hi"" at 100%%', "back\\slash 'q'", " lead", "Bel\x07x", '""q']

    def test_an_exported_events_last_run_shows_in_the_status(self):
        run = t.binary("tempolet-run")
        text = "BatchFile %s\n" % run + "".join(
            '"%s" All 10:00 "echo %d"\n' % (name, n) for n, name in enumerate(self.NAMES, 1))
        home = t.scratch_dir()
        d = t.make_event_dir(text)
        env = t._child_env({"HOME": str(home), "XDG_STATE_HOME": None}, None, None)
        r = subprocess.run([str(t.binary("tempolet-check")), str(d.events), "--export-crontab"],
                           env=env, capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r)
        record = home / ".local/state/tempolet/events.runs.log"
        with cron_daemon.Daemon(quiet(r.stdout.decode("latin-1")), "2024-01-01 09:59:56"):
            done = t.wait_until(lambda: (t.read_bytes(record) or b"").count(b" exit=0 ") == 5, 30)
            self.assertTrue(done, t.read_bytes(record))
        expected = [(str(n), name.replace('""', '"').replace("%%", "%"))
                    for n, name in enumerate(self.NAMES, 1)]
        fields = record_fields(record)
        self.assertEqual(sorted((f["event"], f["file"], f["due"]) for f in fields),
                         [(n, os.path.realpath(d.events), "unknown") for n, _ in expected])
        status = subprocess.run([str(t.binary("tempolet-check")), "--status", str(d.events)],
                                env=env, capture_output=True, text=True, timeout=60)
        self.assertIn("\nRecords: '%s' (the exports')\n" % record, status.stdout)
        rows = status.stdout.split("\n\n", 1)[1].splitlines()[1:]
        self.assertEqual(len(rows), 5, status.stdout)
        for row in rows:
            # Each event's last run is found by its number, name and file: exit=0, and
            # neither late nor by hand.
            self.assertRegex(row, r"  \ds +exit=0$")


@unittest.skipIf(WHY_NOT, WHY_NOT)
class ClockChanges(unittest.TestCase):
    def test_a_time_the_clock_skips_runs_right_after_the_change_as_the_header_says(self):
        # Europe/Berlin goes from 02:00 to 03:00 on 31 March 2024.
        d = t.make_event_dir('"gap" All 02:30 "echo gap >gap" V\n'
                             '"after" All 03:01 "echo after >after" V\n')
        r = t.run_check([d.events, "--export-crontab"], tz="Europe/Berlin")
        self.assertIn("# - A time that a clock change skips runs right after the change;",
                      r.stdout)
        with cron_daemon.Daemon(quiet(r.stdout), "2024-03-31 01:59:54", tz="Europe/Berlin") as cron:
            self.assertEqual(cron.wait_for([d.file("gap")], timeout=20), {"gap": b"gap\n"})
        self.assertFalse(d.file("after").exists())


if __name__ == "__main__":
    t.main()
