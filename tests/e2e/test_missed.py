#!/usr/bin/env python3
"""tempolet-check --missed on the log of a real scheduler, under libfaketime (a
relative start, so that each program keeps the clock it was given): a
scheduler stopped and started later, one killed with SIGKILL, and the runs
that fell due between them listed; one down since its last line, up to now.
--status says when it was last down and what it missed."""

import json
import re
import signal
import subprocess
import unittest

import tempolet_e2e as t

t.require("tempolet", "tempolet-check", faketime=True)

# 2024-03-08 12:00:00 UTC, a Friday.
NOON = 1709899200
EVENTS = ('LogFile tempolet.log\n'
          '"A" All 12:10 "true" V\n'
          '"B" All 12:20 "true" V\n'
          '"C" All 13:00 "true" V\n')
MOMENT = r"2024-03-08 Fri (\d\d:\d\d:\d\d) \+0000"


def check(d, at, *args):
    """tempolet-check on the event file with the clock at `at` (UTC seconds)."""
    result = subprocess.run([str(t.binary("tempolet-check")), "events.cfg"] + list(args),
                            cwd=d.path, env=t._child_env(t.faketime_offset_env(at), None, None),
                            capture_output=True, text=True, timeout=60 * t.SLOW)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stderr == "", result.stderr
    return result.stdout


def start_at(d, at):
    """A scheduler on the event file whose clock starts at `at`."""
    return t.start_tempolet(d, env=t.faketime_offset_env(at), tty=False)


class MissedRuns(unittest.TestCase):
    def down_and_up(self, stop):
        """A scheduler from 11:59:57, ended by `stop`, and another from 12:29:57."""
        d = t.make_event_dir(EVENTS)
        with start_at(d, NOON - 3) as p:
            stop(p)
            p.wait_exit()
        return d

    def test_the_runs_between_a_stop_and_a_later_start_are_listed(self):
        with self.down_and_up(lambda p: p.signal(signal.SIGTERM)) as d:
            with start_at(d, NOON + 1800 - 3) as p:
                shown = check(d, NOON + 1800 + 5, "--missed")
                lines = shown.splitlines()
                self.assertEqual(lines[:2], ["Log: 'tempolet.log' in '%s' (the scheduler's "
                                             "working directory)" % d.path, ""])
                m = re.fullmatch(r"Down from %s to %s, (\S+) \(stopped\): 2 runs missed"
                                 % (MOMENT, MOMENT), lines[2])
                self.assertIsNotNone(m, shown)
                self.assertLess(m.group(1), "12:00:05")
                self.assertGreaterEqual(m.group(2), "12:29:57")
                self.assertEqual(lines[3:], ['2024-03-08 Fri 12:10 +0000  #1  "A"',
                                             '2024-03-08 Fri 12:20 +0000  #2  "B"'])
                objects = [json.loads(line) for line in
                           check(d, NOON + 1800 + 5, "--missed", "--json").splitlines()]
                self.assertEqual(objects[0], {"log": "tempolet.log",
                                              "log_path": str(d.file("tempolet.log")),
                                              "known": True, "scheduler_running": True})
                self.assertEqual((objects[1]["down"]["stopped"], objects[1]["down"]["runs"]),
                                 (True, 2))
                self.assertEqual([o["name"] for o in objects[2:]], ["A", "B"])
                status = check(d, NOON + 1800 + 5, "--status", "--records", d.file("none"))
                self.assertRegex(status, r"\nLog: 'tempolet\.log' in '.*' \(the scheduler's "
                                 r"working directory\), last down %s to %s, \S+ "
                                 r"\(stopped\): 2 runs missed\n" % (MOMENT, MOMENT))
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 1)
            # The second one stopped too: down since its End, up to now.
            shown = check(d, NOON + 3600 + 600, "--missed", "--since", "2024-03-08 12:25")
            self.assertRegex(shown, r"\nDown from %s to now, \S+ \(stopped\): 1 run missed\n"
                             r'2024-03-08 Fri 13:00 \+0000  #3  "C"\n$' % MOMENT)
            self.assertNotIn("12:10 +0000", shown)

    def test_a_scheduler_killed_is_down_from_its_last_line(self):
        with self.down_and_up(lambda p: p.signal(signal.SIGKILL)) as d:
            with start_at(d, NOON + 1800 - 3):
                shown = check(d, NOON + 1800 + 5, "--missed")
            self.assertRegex(shown, r"\nDown from %s to %s, \S+ \(ended without its End line: "
                             r"killed or crashed\): 2 runs missed\n" % (MOMENT, MOMENT))
            # Its last line was its first Next: line, at its start.
            self.assertRegex(shown, r"Down from 2024-03-08 Fri 1[12]:\d\d:\d\d ")

    def test_a_relative_log_is_read_from_the_schedulers_working_directory(self):
        # The units start the scheduler in the home directory; the check may
        # run anywhere, and says from where it reads a relative LogFile.
        with t.make_event_dir("") as d:
            (d.path / "conf").mkdir()
            events = d.write(EVENTS, "conf/events.cfg")
            checked = lambda at, *args: subprocess.run(
                [str(t.binary("tempolet-check")), "events.cfg"] + list(args),
                cwd=d.path / "conf", env=t._child_env(t.faketime_offset_env(at), None, None),
                capture_output=True, text=True, timeout=60 * t.SLOW).stdout
            with t.start_tempolet(events, cwd=d.path, env=t.faketime_offset_env(NOON - 3),
                                  tty=False) as p:
                p.signal(signal.SIGTERM)
                p.wait_exit()
            with t.start_tempolet(events, cwd=d.path, env=t.faketime_offset_env(NOON + 1797),
                                  tty=False) as p:
                shown = checked(NOON + 1805, "--missed")
                self.assertTrue(shown.startswith("Log: 'tempolet.log' in '%s' (the scheduler's "
                                                 "working directory)\n" % d.path), shown)
                self.assertIn(": 2 runs missed\n", shown)
                first = json.loads(checked(NOON + 1805, "--missed", "--json").splitlines()[0])
                self.assertEqual((first["log"], first["log_path"]),
                                 ("tempolet.log", str(d.path / "tempolet.log")))
                status = checked(NOON + 1805, "--status", "--records", d.file("none"))
                self.assertRegex(status, r"\nLog: 'tempolet\.log' in '%s' \(the scheduler's "
                                 r"working directory\), last down .*: 2 runs missed\n"
                                 % re.escape(str(d.path)))
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 1)
            # None runs: read from here, and said so.
            shown = checked(NOON + 3600, "--missed")
            self.assertTrue(shown.startswith(
                "Log: 'tempolet.log' in '%s' (the working directory here; the scheduler's "
                "may be another)\nMissed runs cannot be known: " % (d.path / "conf")), shown)


if __name__ == "__main__":
    t.main()
