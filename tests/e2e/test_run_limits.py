#!/usr/bin/env python3
"""tempolet-run's options: its help and version, a time limit that ends the
command and all it started (also under libfaketime), with the terminal's keys
still reaching the command, and the failure notice of --on-failure."""

import os
import re
import signal
import subprocess
import time
import unittest

import fault_helpers as fh
import tempolet_e2e as t
from tempolet_e2e import TIME, logged
from test_run_record import record_fields, records

t.require("tempolet", "tempolet-run", faketime=True)

RUN = str(t.binary("tempolet-run"))
NOON = "2024-03-08 12:00:00"


def run_alone(args, record, env=None, **kw):
    env = fh.clean_env(dict({"TEMPOLET_RUN_LOG": record}, **(env or {})))
    return subprocess.run([RUN] + args, env=env, capture_output=True, text=True,
                          timeout=120 * t.SLOW, **kw)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    with open("/proc/%d/stat" % pid) as f:
        return f.read().split(") ")[-1][0] != "Z"


class HelpAndVersion(unittest.TestCase):
    def test_help_and_version_are_answered_not_run(self):
        with t.make_event_dir("") as d:
            record = d.file("runs.log")
            for args in (["-V"], ["--version"]):
                result = run_alone(args, record)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, "tempolet-run (Tempolet) 1.03\n", ""))
            for args in (["-h"], ["--help"], ["--time-limit=1m", "--help", "x"]):
                result = run_alone(args, record)
                self.assertEqual(result.returncode, 0)
                self.assertTrue(result.stdout.startswith(
                    "Usage: tempolet-run [OPTION]... [--] COMMAND [ARGUMENT]...\n"), result.stdout)
                self.assertIn("--time-limit DURATION", result.stdout)
            result = run_alone(["--time-limit=soon", "true"], record)
            self.assertEqual((result.returncode, result.stderr), (125, (
                "tempolet-run: --time-limit: 'soon' is not a time span such as 90s, 30m, 2h or"
                " 1h30m\nUsage: tempolet-run [OPTION]... [--] COMMAND [ARGUMENT]...\n"
                "Try 'tempolet-run --help' for more information.\n")))
            self.assertIsNone(t.read_bytes(record), "no run, no record")


class TimeLimit(unittest.TestCase):
    def test_the_limit_ends_the_command_and_every_process_it_started(self):
        script = "sleep 1000 & echo started $!; wait"
        with t.make_event_dir("") as d:
            record = d.file("runs.log")
            with t.Program.start([RUN, "--time-limit=30s", "sh", "-c", script],
                                 env={"TEMPOLET_RUN_LOG": record}, tty=False,
                                 faketime=NOON, speed=10) as p:
                started = int(p.wait_for(r"started (\d+)\n").group(1))
                self.assertEqual(p.wait_exit(), 124)
                self.assertTrue(t.wait_until(lambda: not alive(started), 5),
                                "the command's child was left running")
            [(start, end, how, command, output)] = records(record)
            self.assertEqual((how, command), ("time-limit=30s", "sh -c 'sleep 1000 & echo started"
                                                                " $!; wait'"))
            self.assertEqual(record_fields(record), [{"signal": "TERM"}])
            self.assertEqual((start, end[:18]), ("2024-03-08T12:00:00+0000", "2024-03-08T12:00:3"))

    def test_sigkill_follows_the_grace_when_sigterm_is_ignored(self):
        # An ignored SIGTERM is inherited: the whole group ignores it.
        script = "trap '' TERM; echo ready; while :; do sleep 1; done"
        with t.make_event_dir("") as d:
            record = d.file("runs.log")
            env = {"TEMPOLET_RUN_LOG": record, "TEMPOLET_RUN_TIME_LIMIT": "20s"}
            with t.Program.start([RUN, "--kill-after", "40s", "sh", "-c", script], env=env,
                                 tty=False, faketime=NOON, speed=10) as p:
                p.wait_for("ready\n")
                self.assertEqual(p.wait_exit(), 124)
            [(start, end, how, _, output)] = records(record)
            self.assertEqual((how, output), ("time-limit=20s", ["ready"]))
            self.assertEqual(record_fields(record), [{"signal": "KILL"}])
            self.assertRegex(end, r"^2024-03-08T12:01:0\d\+0000$", "20 s, then 40 s of grace")

    def test_a_command_within_its_limit_keeps_its_status_and_the_record_names_the_limit(self):
        with t.make_event_dir("") as d:
            record = d.file("runs.log")
            result = run_alone(["--time-limit=1h30m", "sh", "-c", "echo fine; exit 3"], record)
            self.assertEqual(result.returncode, 3)
            self.assertEqual([(how, output) for _, _, how, _, output in records(record)],
                             [("exit=3", ["fine"])])
            self.assertEqual(record_fields(record), [{"time-limit": "1h30m"}])

    def test_ctrl_c_and_ctrl_z_reach_a_command_with_a_limit_in_a_shells_foreground(self):
        with t.make_event_dir("") as d:
            record = d.file("runs.log")
            env = {"TEMPOLET_RUN_LOG": record, "PS1": "$ ", "HISTFILE": "/dev/null"}
            with t.Program.start(["bash", "--norc", "--noprofile", "-i"], env=env,
                                 cwd=d.path) as shell:
                shell.wait_for(r"\$ ")
                mark = shell.mark()
                shell.send("%s --time-limit=1h sh -c 'echo ready; while :; do read line &&"
                           " echo got $line; done'\r" % RUN)
                shell.wait_for(r"[\r\n]ready\r?\n", since=mark)
                shell.send("typed\r")  # the command reads the terminal: it has its foreground
                shell.wait_for(r"got typed", since=mark)
                command = shell.foreground()
                shell.send("\x1a")  # Ctrl-Z: the job stops, and the shell has the terminal
                shell.wait_for(r"Stopped", since=mark)
                shell.wait_for(r"\$ ", since=shell.mark() - 4)
                mark = shell.mark()
                shell.send("fg\r")
                # Typed before the shell has given the terminal back, the line
                # would reach it in the shell's own modes, its CR not made a line feed.
                self.assertTrue(t.wait_until(lambda: shell.foreground() == command, timeout=30),
                                "the command has the terminal again")
                shell.send("again\r")
                shell.wait_for(r"got again", since=mark)
                shell.key("ctrl-c")  # Ctrl-C ends the command, not tempolet-run
                mark = shell.mark()
                shell.wait_for(r"\$ ", since=mark)
                shell.send("echo status=$?\r")
                shell.wait_for(r"status=130", since=mark)
                shell.send("exit\r")
                shell.wait_exit()
            self.assertEqual([(how, output) for _, _, how, _, output in records(record)],
                             [("signal=INT", ["ready", "got typed", "got again"])])

    def test_under_the_scheduler_ctrl_c_stops_the_command_and_the_keys_come_back(self):
        script = "trap 'echo got INT; exit 3' INT; echo ready; while :; do sleep 0.1; done\n"
        text = 'BatchFile "%s --time-limit=1h"\n"Slow" All 18:00 "sh job.sh"\n' % RUN
        with t.make_event_dir(text) as d:
            d.write(script, "job.sh")
            record = d.file("runs.log")
            with t.start_tempolet(d, env={"TEMPOLET_RUN_LOG": record}, faketime=NOON) as p:
                mark = p.event_prompt("1\r")
                p.wait_for(r"\nready\n", since=mark)
                self.assertNotEqual(p.foreground(), p.pid, "the command has the terminal")
                p.key("ctrl-c")
                p.wait_for(r"got INT\n\n\n" + TIME + ' Next: "Slow"', since=mark)
                self.assertEqual(p.foreground(), p.pid, "the terminal is the scheduler's again")
                mark = p.mark()
                p.alt("h")
                p.wait_for(logged("Help Requested"), since=mark)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
            [(_, _, how, _, output)] = records(record)
            self.assertEqual((how, output), ("exit=3", ["ready", "got INT"]))


NOTICE = ('cat > notice.txt; printf "%s|%s|%s|%s\\n" "$TEMPOLET_RUN_STATUS" '
          '"$TEMPOLET_RUN_COMMAND" "$TEMPOLET_EVENT_NAME" "$TEMPOLET_EVENT_NUMBER" > env.txt')


class FailureNotice(unittest.TestCase):
    def test_a_failed_run_sends_its_record_and_a_good_one_nothing(self):
        with t.make_event_dir("") as d:
            record = d.file("runs.log")
            env = {"TEMPOLET_EVENT_NAME": "Backup", "TEMPOLET_EVENT_NUMBER": "3"}
            result = run_alone(["--on-failure", NOTICE, "echo", "fine"], record, env=env,
                               cwd=d.path)
            self.assertEqual(result.returncode, 0)
            self.assertIsNone(t.read_bytes(d.file("notice.txt")))
            kept = t.read_bytes(record)
            result = run_alone(["--on-failure=" + NOTICE, "sh", "-c", "echo oops; exit 3"],
                               record, env=env, cwd=d.path)
            self.assertEqual(result.returncode, 3)
            self.assertEqual(result.stderr, "")
            self.assertEqual(kept + t.read_bytes(d.file("notice.txt")), t.read_bytes(record))
            self.assertEqual(t.read_bytes(d.file("env.txt")),
                             b"exit=3|sh -c 'echo oops; exit 3'|Backup|3\n")

    def test_a_run_its_limit_ended_is_a_failure_too_and_the_variable_names_the_default(self):
        # Also when the command, told to stop, ends with exit status 0.
        cases = [(["sleep", "1000"], b"sleep 1000"),
                 (["sh", "-c", 'trap "exit 0" TERM; sleep 1000 & wait'],
                  b"sh -c 'trap \"exit 0\" TERM; sleep 1000 & wait'")]
        for command, shown in cases:
            with self.subTest(shown), t.make_event_dir("") as d:
                record = d.file("runs.log")
                env = {"TEMPOLET_RUN_ON_FAILURE": NOTICE}
                with t.Program.start([RUN, "--time-limit=5s"] + command, cwd=d.path,
                                     env=dict(env, TEMPOLET_RUN_LOG=record), tty=False,
                                     faketime=NOON, speed=10) as p:
                    self.assertEqual(p.wait_exit(), 124)
                self.assertEqual(t.read_bytes(d.file("env.txt")),
                                 b"time-limit=5s|" + shown + b"||\n")

    def test_the_notices_own_failure_is_reported_and_changes_nothing_else(self):
        cases = [("exit 5", "the failure notice failed: exit=5"),
                 ("kill -KILL $$", "the failure notice failed: signal=KILL"),
                 ("sleep 1000", "the failure notice failed: time-limit=1m")]
        for notice, said in cases:
            with self.subTest(notice), t.make_event_dir("") as d:
                record = d.file("runs.log")
                with t.Program.start([RUN, "--on-failure", notice, "sh", "-c", "exit 4"],
                                     env={"TEMPOLET_RUN_LOG": record}, tty=False,
                                     faketime=NOON, speed=20) as p:
                    self.assertEqual(p.wait_exit(), 4)
                    self.assertEqual(p.text(), "tempolet-run: %s\n" % said)
                [(_, _, how, _, output)] = records(record)
                self.assertEqual((how, output), ("exit=4", ["tempolet-run: " + said]))

    def test_a_notice_that_reads_nothing_of_a_large_record_is_not_waited_for(self):
        with t.make_event_dir("") as d:
            record = d.file("runs.log")
            started = time.monotonic()
            result = run_alone(["--on-failure", "exit 0", "sh", "-c",
                                "head -c 3000000 /dev/zero | tr '\\0' x; exit 1"], record)
            self.assertEqual(result.returncode, 1)
            self.assertLess(time.monotonic() - started, 30 * t.SLOW)
            self.assertEqual(len(records(record)[0][4][0]), 3000000)


if __name__ == "__main__":
    t.main()
