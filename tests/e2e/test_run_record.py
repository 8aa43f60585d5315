#!/usr/bin/env python3
"""tempolet-run as the BatchFile of an event file: each run's output reaches the
terminal and is appended, with a record line, to the record file; runs from two
schedulers that end together never mix or lose their records."""

import fcntl
import os
import re
import signal
import subprocess
import sys
import unittest

import fault_helpers as fh
import tempolet_e2e as t
from tempolet_e2e import TIME

t.require("tempolet", "tempolet-run", faketime=True)

RUN = str(t.binary("tempolet-run"))
RECORD_LINE = re.compile(r"^(\S+) (\S+) (exit=\d+|signal=\w+|time-limit=\w+|cut-off) (.*?)"
                         r"(?: # (.*))?$")


def record_lines(path):
    """The record file as a list of (record line match, output lines); each record that
    says its size (bytes=N) holds that many bytes after its line."""
    text = t.read_bytes(path).decode("latin-1")
    assert text.endswith("\n"), text
    found = []
    for line in text[:-1].split("\n"):
        if line.startswith("  "):
            found[-1][1].append(line[2:])
        else:
            m = RECORD_LINE.match(line)
            assert m, "not a record line: %r in\n%s" % (line, text)
            found.append((m, []))
    for m, output in found:
        size = re.search(r"(?:^| )bytes=(\d+)$", m.group(5) or "")
        assert int(size.group(1) if size else 0) == sum(len(o) + 3 for o in output), \
            "the size of %r is not its own in\n%s" % (m.group(0), text)
    return found


def records(path):
    """The record file as a list of (start, end, how, command, output lines)."""
    return [m.groups()[:4] + (output,) for m, output in record_lines(path)]


def record_fields(path):
    """The fields after ' # ' of each record line, as dicts (NAME -> value as
    written, quotes and all; a field without '=' maps to None), but the size."""
    found = []
    for m, _ in record_lines(path):
        fields = {}
        for field in re.findall(r"(?:[^ ']|'[^']*')+", m.group(5) or ""):
            name, _, value = field.partition("=")
            if name != "bytes":  # checked by record_lines
                fields[name] = value if "=" in field else None
        found.append(fields)
    return found


def run_alone(args, record, **kw):
    env = fh.clean_env({"TEMPOLET_RUN_LOG": record})
    return subprocess.run([RUN] + args, env=env, capture_output=True, text=True, timeout=60, **kw)


class RecordsOfScheduledRuns(unittest.TestCase):
    def test_a_succeeding_a_failing_and_a_killed_command_each_leave_their_record(self):
        events = ("BatchFile %s\n" % RUN
                  + '"Ok"     All 12:00 "echo all is well"\n'
                  + '"Fails"  All 12:00 "sh -c \'echo to out; echo to err >&2; exit 3\'"\n'
                  + '"Killed" All 12:00 "sh -c \'echo going; kill -KILL $$\'"\n'
                  + '"Absent" All 12:00 "no-such-program-here x"\n')
        with t.make_event_dir(events) as d:
            record = d.file("state/runs.log")
            env = {"TEMPOLET_RUN_LOG": record}
            with t.start_tempolet(d, env=env, faketime="2024-03-08 11:59:57") as p:
                p.wait_for(r"Executing %s no-such-program-here x\n[\s\S]*?\n\n%s Next: "
                           % (re.escape(RUN), TIME), timeout=60)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
                screen = p.text()
            # The output still reaches the terminal, as without the wrapper.
            for shown in ("all is well", "to out", "to err", "going",
                          "tempolet-run: cannot run no-such-program-here: No such file"):
                self.assertIn(shown, screen)
            got = records(record)
            self.assertEqual([(how, command, output) for _, _, how, command, output in got], [
                ("exit=0", "echo all is well", ["all is well"]),
                ("exit=3", "sh -c 'echo to out; echo to err >&2; exit 3'", ["to out", "to err"]),
                ("signal=KILL", "sh -c 'echo going; kill -KILL $$'", ["going"]),
                ("exit=127", "no-such-program-here x",
                 ["tempolet-run: cannot run no-such-program-here: No such file or directory"]),
            ])
            for start, end, *_ in got:
                # The clock of the scheduler that started it, with its zone (TZ=UTC).
                self.assertRegex(start, r"^2024-03-08T12:00:0\d\+0000$")
                self.assertGreaterEqual(end, start)
            # Each names the event the scheduler ran it for.
            self.assertEqual(record_fields(record), [
                {"event": str(n), "name": name, "file": os.path.realpath(d.events),
                 "due": "2024-03-08T12:00:00+0000"}
                for n, name in enumerate(("Ok", "Fails", "Killed", "Absent"), 1)])
            self.assertEqual(os.stat(record).st_mode & 0o777, 0o600)

    def test_two_schedulers_whose_runs_overlap_keep_every_line_of_both(self):
        lines = 3000
        # Each run prints its lines, then waits until the other one has printed
        # all of its own too: the two runs are under way at once and end together.
        job = ('i=0; while [ $i -lt %d ]; do echo "$1 line $i"; i=$((i+1)); done\n'
               'touch "$(dirname "$0")/done.$1"\n'
               'while [ ! -e "$(dirname "$0")/done.A" ] || [ ! -e "$(dirname "$0")/done.B" ]; do\n'
               '  sleep 0.01\n'
               'done\n' % lines)
        with t.make_event_dir(job, name="job.sh") as shared:
            record = shared.file("runs.log")
            env = {"TEMPOLET_RUN_LOG": record}
            dirs, programs = [], []
            try:
                for name in ("A", "B"):
                    d = t.make_event_dir('BatchFile %s\n"Both" All 12:00 "sh %s %s"\n'
                                         % (RUN, shared.events, name))
                    dirs.append(d)
                    programs.append(t.start_tempolet(d, env=env, faketime="2024-03-08 11:59:58"))
                for p in programs:
                    p.wait_for(r"Executing [^\n]*\n[\s\S]*\n\n" + TIME + " Next: ", timeout=120)
                    p.alt("x")
                    self.assertEqual(p.wait_exit(), 1)
            finally:
                for p in programs:
                    p.close()
                for d in dirs:
                    d.cleanup()
            got = records(record)
            self.assertEqual(sorted(command[-1] for _, _, _, command, _ in got), ["A", "B"])
            for _, _, how, command, output in got:
                name = command[-1]
                self.assertEqual(how, "exit=0")
                self.assertEqual(output, ["%s line %d" % (name, i) for i in range(lines)])


class TheWrapperAlone(unittest.TestCase):
    def test_exit_status_and_signal_are_those_of_the_command(self):
        with t.make_event_dir("") as d:
            record = d.file("runs.log")
            self.assertEqual(run_alone(["sh", "-c", "exit 7"], record).returncode, 7)
            self.assertEqual(run_alone(["sh", "-c", "kill -TERM $$"], record).returncode,
                             -signal.SIGTERM)
            self.assertEqual(run_alone(["--", "true"], record).returncode, 0)
            self.assertEqual(run_alone([str(d.path)], record).returncode, 126)
            self.assertEqual([how for _, _, how, _, _ in records(record)],
                             ["exit=7", "signal=TERM", "exit=0", "exit=126"])
            self.assertEqual(run_alone([], record).returncode, 125)
            self.assertEqual(len(records(record)), 4)  # no command, no record

    def test_sigterm_to_the_wrapper_reaches_the_command_and_the_record_is_kept(self):
        with t.make_event_dir("") as d:
            record = d.file("runs.log")
            env = {"TEMPOLET_RUN_LOG": record}
            script = "trap 'echo got TERM; exit 5' TERM; echo waiting; while :; do sleep 0.1; done"
            with t.Program.start([RUN, "sh", "-c", script], env=env, tty=False) as p:
                p.wait_for("waiting\n")
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 5)
                self.assertIn("got TERM", p.text())
            self.assertEqual([(how, output) for _, _, how, _, output in records(record)],
                             [("exit=5", ["waiting", "got TERM"])])

    def test_a_sighup_ignored_by_nohup_stays_ignored_and_is_not_passed_on(self):
        script = ("import signal, sys, time\n"
                  "def note(number, frame):\n"
                  "    print('got', signal.Signals(number).name, flush=True)\n"
                  "    if number == signal.SIGTERM: sys.exit(6)\n"
                  "signal.signal(signal.SIGHUP, note)\n"
                  "signal.signal(signal.SIGTERM, note)\n"
                  "print('ready', flush=True)\n"
                  "while True: time.sleep(0.1)\n")
        with t.make_event_dir(script, name="job.py") as d:
            record = d.file("runs.log")
            with t.Program.start(["nohup", RUN, sys.executable, d.events],
                                 env={"TEMPOLET_RUN_LOG": record}, tty=False) as p:
                p.wait_for("ready\n")
                p.signal(signal.SIGHUP)
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 6)
            self.assertEqual([output for *_, output in records(record)], [["ready", "got SIGTERM"]])

    def test_the_record_waits_for_a_writer_that_holds_the_lock(self):
        with t.make_event_dir("") as d:
            record = d.file("runs.log")
            with open(record, "ab") as held:
                fcntl.flock(held, fcntl.LOCK_EX)
                with t.Program.start([RUN, "echo", "ran"], env={"TEMPOLET_RUN_LOG": record},
                                     tty=False) as p:
                    p.wait_for("ran\n")
                    t.wait_until(lambda: not p.alive(), 1)
                    self.assertTrue(p.alive(), "wrote past a held lock")
                    self.assertEqual(t.read_bytes(record), b"")
                    fcntl.flock(held, fcntl.LOCK_UN)
                    self.assertEqual(p.wait_exit(), 0)
            self.assertEqual([output for *_, output in records(record)], [["ran"]])

    def test_a_record_that_cannot_be_written_is_reported_and_the_command_still_runs(self):
        with t.make_event_dir("") as d:
            marker = d.file("ran")
            result = run_alone(["sh", "-c", 'touch "%s"; exit 4' % marker], d.path)
            self.assertEqual(result.returncode, 4)
            self.assertTrue(marker.exists())
            self.assertIn("tempolet-run: cannot write the record to %s: Is a directory" % d.path,
                          result.stderr)

    def test_every_missing_directory_of_the_record_is_made_as_named(self):
        # A backslash is an ordinary character of a POSIX name, and a path may be
        # long: the record goes where the variable says, and nowhere else.
        long_path = "/".join(["d" * 100] * 3) + "/runs.log"
        with t.make_event_dir("") as d:
            for relative in ("a\\b/runs.log", long_path):
                record = d.file(relative)
                result = run_alone(["echo", "kept"], record)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, "")
                self.assertEqual([output for *_, output in records(record)], [["kept"]])
            self.assertEqual(sorted(os.listdir(d.path)), ["a\\b", "d" * 100, "events.cfg"])

    def test_the_default_record_file_is_below_the_xdg_state_directory(self):
        with t.make_event_dir("") as d:
            for env, expected in (({"XDG_STATE_HOME": d.file("state")},
                                   d.file("state/tempolet/runs.log")),
                                  ({"XDG_STATE_HOME": None, "HOME": d.file("home")},
                                   d.file("home/.local/state/tempolet/runs.log"))):
                with t.Program.start([RUN, "echo", "hello"], env=dict(env, TEMPOLET_RUN_LOG=None),
                                     tty=False) as p:
                    self.assertEqual(p.wait_exit(), 0)
                self.assertEqual([output for *_, output in records(expected)], [["hello"]])


if __name__ == "__main__":
    t.main()
