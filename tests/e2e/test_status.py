#!/usr/bin/env python3
"""tempolet-check --status on a scheduler that runs its events through
tempolet-run with a time limit, under libfaketime (a relative start, so that
the scheduler and tempolet-check share one clock): the running process, each
event's last run with how it ended, the next runs; with the scheduler gone, it
says so. Reading the records does not wait for a tempolet-run that holds their lock."""

import fcntl
import json
import os
import re
import signal
import subprocess
import time
import unittest

import tempolet_e2e as t
from tempolet_e2e import TIME
from test_run_record import record_fields

t.require("tempolet", "tempolet-check", "tempolet-run", faketime=True)

RUN = str(t.binary("tempolet-run"))
# 2024-03-08 12:00:00 UTC, a Friday; the scheduler starts three seconds before.
NOON = 1709899200
EVENTS = ('BatchFile "%s --time-limit=3s"\n'
          '"Ok"     All 12:00 "echo fine"\n'
          '"Fails"  All 12:00 "sh fail.sh"\n'
          '"Slow"   All 12:00 "sleep 100"\n'
          '"Later"  All 18:00 "echo later"\n' % RUN)


def status(d, env, *args):
    result = subprocess.run([str(t.binary("tempolet-check")), "--status", "events.cfg"]
                            + list(args), cwd=d.path, env=t._child_env(env, None, None),
                            capture_output=True, text=True, timeout=60 * t.SLOW)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stderr == "", result.stderr
    return result.stdout


class StatusOfARunningScheduler(unittest.TestCase):
    def test_the_process_each_last_run_and_the_next_runs_then_none_running(self):
        with t.make_event_dir(EVENTS) as d:
            d.write("echo failing; exit 3\n", "fail.sh")
            record = d.file("runs.log")
            env = dict(t.faketime_offset_env(NOON - 3), TEMPOLET_RUN_LOG=record)
            with t.start_tempolet(d, env=env) as p:
                p.wait_for(r"Executing %s --time-limit=3s sleep 100\n\n" % re.escape(RUN)
                           + TIME + ' Next: "Later"', timeout=60)
                shown = status(d, env)
                lines = shown.splitlines()
                self.assertRegex(lines[0], r"^Scheduler: running on 'events\.cfg', process %d, "
                                 r"started \d{4}-\d\d-\d\d \w{3} \d\d:\d\d:\d\d [+-]\d{4}$"
                                 % p.pid)
                self.assertEqual(lines[1], "Records: '%s' (the running scheduler's "
                                 "TEMPOLET_RUN_LOG)" % record)
                self.assertEqual(lines[2], "")
                self.assertRegex(lines[3], r"^#  NAME +NEXT +LEFT +LAST +TOOK +ENDED$")
                rows = [re.split(r"  +", line) for line in lines[4:]]
                self.assertEqual([row[:3] for row in rows], [
                    ["1", '"Ok"', "2024-03-09 Sat 12:00 +0000"],
                    ["2", '"Fails"', "2024-03-09 Sat 12:00 +0000"],
                    ["3", '"Slow"', "2024-03-09 Sat 12:00 +0000"],
                    ["4", '"Later"', "2024-03-08 Fri 18:00 +0000"],
                ])
                for row in rows[:3]:
                    self.assertRegex(row[3], r"^23h5\dm$")  # how long until it
                    self.assertEqual(row[4], "2024-03-08 Fri 12:00 +0000")
                # Records keep whole seconds: a run may cross one.
                self.assertEqual([(row[5] in ("0s", "1s"), row[6]) for row in rows[:2]],
                                 [(True, "exit=0"), (True, "exit=3, failed")])
                self.assertIn(rows[2][5], ("3s", "4s"))
                self.assertEqual(rows[2][6], "time-limit=3s, failed")
                self.assertEqual(rows[3][3:], ["5h59m", "-", "-", "-"])

                objects = [json.loads(line) for line in status(d, env, "--json").splitlines()]
                self.assertEqual(objects[0]["scheduler"]["running"], True)
                self.assertEqual(objects[0]["scheduler"]["pid"], p.pid)
                self.assertEqual([(o["event"], o["name"], o["last"] and o["last"]["how"],
                                   o["last"] and o["last"]["failed"]) for o in objects[1:]],
                                 [(1, "Ok", "exit=0", False), (2, "Fails", "exit=3", True),
                                  (3, "Slow", "time-limit=3s", True), (4, "Later", None, None)])
                self.assertEqual(objects[4]["next"]["time"], "18:00")
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 1)
            fields = record_fields(record)
            self.assertEqual([f.get("event") for f in fields], ["1", "2", "3"])
            self.assertEqual(fields[2]["signal"], "TERM")
            self.assertEqual(fields[0]["file"], os.path.realpath(d.events))
            shown = status(d, {"TEMPOLET_RUN_LOG": "/nowhere/runs.log"}, "--records", record)
            self.assertEqual(shown.splitlines()[:2], ["Scheduler: not running on 'events.cfg'",
                                                      "Records: '%s'" % record])
            self.assertIn("exit=3, failed", shown)

    def test_a_writer_holding_the_records_lock_is_not_waited_for(self):
        line = ("2024-03-08T12:00:00+0000 2024-03-08T12:00:01+0000 exit=0 echo fine"
                " # event=1 name=Ok file=%s due=2024-03-08T12:00:00+0000\n")
        with t.make_event_dir('"Ok" All 12:00 "echo fine"\n') as d:
            record = d.file("runs.log")
            with open(record, "w") as f:
                f.write(line % os.path.realpath(d.events))
            with open(record, "ab") as held:
                fcntl.flock(held, fcntl.LOCK_EX)
                started = time.monotonic()
                shown = status(d, {}, "--records", record)
                self.assertLess(time.monotonic() - started, 10 * t.SLOW)
                self.assertIn("2024-03-08 Fri 12:00 +0000  1s    exit=0", shown)

    def test_a_scheduler_started_by_another_path_to_the_file_is_seen(self):
        # Its busy flag is beside the link; the mark on the event file is the one
        # every path meets.
        with t.make_event_dir('"Far" 29-Feb 12:00 "true" V\n') as d:
            (d.path / "elsewhere").mkdir()
            link = d.path / "elsewhere" / "link.cfg"
            link.symlink_to(d.events)
            self.assertTrue(status(d, {}).startswith("Scheduler: not running on 'events.cfg'"))
            with t.Program.start([t.binary("tempolet"), str(link)], cwd=d.path, tty=False) as p:
                p.wait_for(t.READY)
                self.assertTrue(status(d, {}).startswith("Scheduler: running on 'events.cfg'"),
                                status(d, {}))
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 1)


if __name__ == "__main__":
    t.main()
