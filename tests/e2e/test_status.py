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
import shutil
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
                # Without --records, and without the variable of its own: the records
                # are those that the running scheduler hands its commands.
                env = dict(env, TEMPOLET_RUN_LOG=None, HOME=d.file("elsewhere"))
                shown = status(d, env)
                lines = shown.splitlines()
                self.assertRegex(lines[0], r"^Scheduler: running on 'events\.cfg', process %d, "
                                 r"started \d{4}-\d\d-\d\d \w{3} \d\d:\d\d:\d\d [+-]\d{4}$"
                                 % p.pid)
                self.assertEqual(lines[1], "Records: '%s' (the running scheduler's "
                                 "TEMPOLET_RUN_LOG)" % record)
                self.assertEqual(lines[2], "Log: none named: missed runs cannot be known")
                self.assertEqual(lines[3], "Running: no command")
                self.assertRegex(lines[4], r"^Event file: as the scheduler read it at ")
                self.assertEqual(lines[5], "")
                self.assertRegex(lines[6], r"^#  NAME +NEXT +LEFT +LAST +TOOK +ENDED$")
                rows = [re.split(r"  +", line) for line in lines[7:]]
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

    def test_a_relative_record_file_is_the_one_beside_the_scheduler(self):
        # Its commands start in its working directory, and so does their
        # TEMPOLET_RUN_LOG=runs.log; the checker runs from somewhere else, where a
        # runs.log of other runs lies.
        with t.make_event_dir('"Job" All 12:00 "echo job" V\n') as d:
            run_as_event(d, d.file("runs.log"), 1, "Job", ["echo", "job"])
            elsewhere = d.path / "elsewhere"
            elsewhere.mkdir()
            with open(elsewhere / "runs.log", "w") as f:
                f.write("2024-03-08T12:00:00+0000 2024-03-08T12:00:01+0000 exit=3 echo job # "
                        "event=1 name=Job file=%s\n" % os.path.realpath(d.events))
            with t.start_tempolet(d, env={"TEMPOLET_RUN_LOG": "runs.log"}) as p:
                r = subprocess.run([str(t.binary("tempolet-check")), "--status", str(d.events)],
                                   cwd=elsewhere, env=t._child_env({}, None, None),
                                   capture_output=True, text=True, timeout=60 * t.SLOW)
                self.assertEqual((r.returncode, r.stderr), (0, ""), r)
                self.assertIn("\nRecords: '%s' (the running scheduler's TEMPOLET_RUN_LOG)\n"
                              % os.path.realpath(d.file("runs.log")), r.stdout)
                self.assertRegex(r.stdout, r'\n1  "Job" .* \+0000  \ds +exit=0\n')
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 1)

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


class StatusOfWhatRunsNow(unittest.TestCase):
    """What the running scheduler publishes of itself: the command it runs, and
    whether it has read the event file as it is."""

    def test_a_running_command_is_shown_with_its_since(self):
        events = ('"Quick" All 12:00 "true" V\n'
                  '"Slow"  All 12:00 "sleep 5" V\n'
                  '"Later" All 18:00 "true" V\n')
        with t.make_event_dir(events) as d:
            env = t.faketime_offset_env(NOON - 3)
            with t.start_tempolet(d, env=env, tty=False) as p:
                p.wait_for(r"Executing sleep 5\n", timeout=60)
                shown = status(d, env, "--records", d.file("none"))
                self.assertRegex(shown, r"\nRunning: #2 \"Slow\" since 2024-03-08 Fri "
                                 r"12:00:0\d \+0000, for \d+s\n")
                self.assertRegex(shown, r"\n2  \"Slow\" .*  running \d+s\n")
                self.assertRegex(shown, r"\nEvent file: as the scheduler read it at 2024-03-08 "
                                 r"Fri 11:59:5\d \+0000\n")
                first = json.loads(status(d, env, "--json").splitlines()[0])
                running = first["state"]["running_event"]
                self.assertEqual((running["event"], running["name"], running["by_hand"]),
                                 (2, "Slow", False))
                p.signal(signal.SIGTERM)  # honoured once the command has ended
                self.assertEqual(p.wait_exit(), 1)

    def test_an_event_appended_is_marked_until_the_scheduler_reloads(self):
        far = '"Far" 29-Feb 12:00 "true" V\n'
        with t.make_event_dir(far) as d:
            with t.start_tempolet(d, tty=False) as p:
                d.write(far + '"New" All 18:00 "true" V\n')
                shown = status(d, {}, "--records", d.file("none"))
                self.assertRegex(shown, r"\nEvent file: changed at .* after the scheduler read it "
                                 r"at .* \(1 event it does not have\); reload it: kill -USR1 %d\n"
                                 % p.pid)
                self.assertRegex(shown, r"\n2  \"New\" .*  not loaded yet\n")
                mark = p.mark()
                p.signal(signal.SIGUSR1)
                p.wait_for(t.logged("Reloading Cfg"), since=mark)
                p.wait_for(r"Next: ", since=mark)
                shown = status(d, {}, "--records", d.file("none"))
                self.assertIn("\nEvent file: as the scheduler read it at ", shown)
                self.assertNotIn("not loaded", shown)
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 1)

    def test_events_put_in_order_wait_for_a_reload_and_a_value_here_is_not_the_schedulers(self):
        # The scheduler runs its events in the order it read them; --status
        # compares what the file holds with what it read, not with what a
        # %NAME% gives in the checker's own environment.
        late_first = ('"Evening" All 18:00 "echo %TEMPOLET_E2E_WHO%" V\n'
                      '"Morning" All 06:00 "true" V\n')
        with t.make_event_dir(late_first) as d:
            with t.start_tempolet(d, tty=False, env={"TEMPOLET_E2E_WHO": "scheduler"}) as p:
                other = {"TEMPOLET_E2E_WHO": "checker"}
                shown = status(d, other, "--records", d.file("none"))
                self.assertIn("\nEvent file: as the scheduler read it at ", shown)
                self.assertNotIn("not loaded", shown)
                result = subprocess.run([str(t.binary("tempolet-check")), "--reorder", "-i",
                                         "events.cfg"], cwd=d.path, capture_output=True,
                                        timeout=60 * t.SLOW)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(open(d.events).read().startswith("\"Morning\""))
                same = {"TEMPOLET_E2E_WHO": "scheduler"}
                shown = status(d, same, "--records", d.file("none"))
                self.assertRegex(shown, r"\nEvent file: changed at .* after the scheduler read it "
                                 r"at .* \(its events in another order\); reload it: "
                                 r"kill -USR1 %d\n" % p.pid)
                state = json.loads(status(d, same, "--json").splitlines()[0])["state"]
                self.assertEqual((state["reordered"], state["added"]), (True, 0))
                mark = p.mark()
                p.signal(signal.SIGUSR1)
                p.wait_for(r"Next: ", since=mark)
                shown = status(d, other, "--records", d.file("none"))
                self.assertIn("\nEvent file: as the scheduler read it at ", shown)
                self.assertNotIn("not loaded", shown)
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 1)


def run_as_event(d, record, number, name, command, due=None):
    """tempolet-run as a job of event `number` of the file in `d` writes its record."""
    env = {"TEMPOLET_RUN_LOG": record, "TEMPOLET_EVENT_NUMBER": str(number),
           "TEMPOLET_EVENT_NAME": name, "TEMPOLET_EVENT_FILE": os.path.realpath(d.events)}
    if due is not None:
        env["TEMPOLET_EVENT_DUE"] = due
    r = subprocess.run([RUN] + command, env=t._child_env(env, None, None), capture_output=True,
                       timeout=60)
    assert r.returncode == 0, r


class RecordsFoundWithoutBeingNamed(unittest.TestCase):
    """Plain --status reads the records where the units and the exports keep them, and
    says which file it took."""

    def status_of(self, events, home, **env):
        base = {"HOME": str(home), "TEMPOLET_RUN_LOG": None, "XDG_STATE_HOME": None,
                "XDG_CONFIG_HOME": None}
        r = subprocess.run([str(t.binary("tempolet-check")), "--status", str(events)],
                           env=t._child_env(dict(base, **env), None, None), capture_output=True,
                           text=True, timeout=60 * t.SLOW)
        self.assertEqual((r.returncode, r.stderr), (0, ""), r)
        return r.stdout

    def test_the_user_units_the_exports_and_tempolet_runs_own_records(self):
        home = t.scratch_dir()
        config = home / ".config" / "tempolet"
        config.mkdir(parents=True)
        unit = t.make_event_dir('"Job" All 12:00 "echo job" V\n')
        os.replace(unit.events, config / "jobs.cfg")
        unit.events = config / "jobs.cfg"
        # Where the user unit keeps them, whatever the checker's XDG_STATE_HOME says.
        record = home / ".local/state/tempolet/jobs.runs.log"
        run_as_event(unit, record, 1, "Job", ["echo", "job"],
                     time.strftime("%Y-%m-%dT%H:%M:%S+0000", time.gmtime()))
        shown = self.status_of(unit.events, home, XDG_STATE_HOME=str(home / "state"))
        self.assertIn("\nRecords: '%s' (the user unit's, for tempolet@jobs)\n" % record, shown)
        self.assertRegex(shown, r'\n1  "Job" .* \+0000  \ds +exit=0\n')

        # An exported event's run, as its crontab line has it done.
        with t.make_event_dir('"Exported" All 12:00 "echo out" V\n') as d:
            crontab = subprocess.run(
                [str(t.binary("tempolet-check")), str(d.events), "--export-crontab"],
                env=t._child_env({"HOME": str(home), "XDG_STATE_HOME": None}, None, None),
                capture_output=True, text=True, timeout=60)
            exported = re.search(r"^TEMPOLET_RUN_LOG=(.*)$", crontab.stdout, re.M).group(1)
            self.assertEqual(exported, str(home / ".local/state/tempolet/events.runs.log"))
            shown = self.status_of(d.events, home)
            self.assertIn("\nRecords: '%s/.local/state/tempolet/runs.log' (tempolet-run's "
                          "default; none yet)\n" % home, shown)
            run_as_event(d, exported, 1, "Exported", ["echo", "out"])
            shown = self.status_of(d.events, home)
            self.assertIn("\nRecords: '%s' (the exports')\n" % exported, shown)
            # Neither late nor by hand: a timer or cron cannot tell when it was due.
            self.assertRegex(shown, r'\n1  "Exported" .* \+0000  \ds +exit=0\n')

    @unittest.skipUnless(os.geteuid() == 0, "the system unit's directories need root")
    def test_the_system_units_records(self):
        # In a mount namespace of its own, /etc/tempolet and /var/log/tempolet are
        # empty directories of this test alone.
        script = ('mkdir -p /etc/tempolet /var/log/tempolet && '
                  'mount -t tmpfs tmpfs /etc/tempolet && mount -t tmpfs tmpfs /var/log/tempolet '
                  '|| exit 99; '
                  'printf \'"Job" All 12:00 "echo job" V\\n\' >/etc/tempolet/jobs.cfg; '
                  'mkdir /var/log/tempolet/jobs; '
                  'TEMPOLET_RUN_LOG=/var/log/tempolet/jobs/runs.log TEMPOLET_EVENT_NUMBER=1 '
                  'TEMPOLET_EVENT_NAME=Job TEMPOLET_EVENT_FILE=/etc/tempolet/jobs.cfg '
                  'TEMPOLET_EVENT_DUE=$(date -u +%Y-%m-%dT%H:%M:%S+0000) "$1" echo job >/dev/null; '
                  'exec "$2" --status /etc/tempolet/jobs.cfg')
        r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                            "sh", RUN, str(t.binary("tempolet-check"))],
                           env=t._child_env({"TEMPOLET_RUN_LOG": None}, None, None),
                           capture_output=True, text=True, timeout=60)
        if r.returncode == 99:
            self.skipTest("no private /etc/tempolet: " + r.stderr)
        self.assertEqual(r.returncode, 0, r)
        self.assertIn("\nRecords: '/var/log/tempolet/jobs/runs.log' (the system unit's, for "
                      "tempolet@jobs)\n", r.stdout)
        self.assertRegex(r.stdout, r'\n1  "Job" .* \+0000  \ds +exit=0\n')


if __name__ == "__main__":
    t.main()
