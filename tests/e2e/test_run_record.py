#!/usr/bin/env python3
"""tempolet-run as the BatchFile of an event file: each run's output reaches the
terminal and is appended, with a record line, to the record file; runs from two
schedulers that end together never mix or lose their records."""

import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import time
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
            fifo = d.file("runs.fifo")
            os.mkfifo(fifo)
            for record, why in ((d.path, "Is a directory"), (fifo, "it is not a regular file")):
                with self.subTest(why):
                    marker = d.file("ran")
                    result = run_alone(["sh", "-c", 'touch "%s"; exit 4' % marker], record)
                    self.assertEqual(result.returncode, 4)
                    self.assertTrue(marker.exists())
                    os.unlink(marker)
                    self.assertEqual(result.stderr, "tempolet-run: cannot write the record to "
                                     "%s: %s\n" % (record, why))
                    # Nor is it read, and neither waits for a writer of the FIFO.
                    r = subprocess.run([str(t.binary("tempolet-check")), "--status", d.events,
                                        "--records", record], env=fh.clean_env(),
                                       capture_output=True, text=True, timeout=60 * t.SLOW)
                    self.assertIn("\nRecords: '%s': %s\n" % (record, why), r.stdout)

    def test_a_complaint_whose_reader_has_gone_leaves_the_exit_status_the_jobs(self):
        # As `tempolet-run JOB 2>&1 | head -1` has it once head is done: SIGPIPE
        # ended tempolet-run at its first complaint, in place of the job's status.
        with t.make_event_dir("") as d:
            for what, args, record in (
                    ("the record", [], "/proc/none/runs.log"),
                    ("the notice", ["--on-failure=exit 5"], d.file("runs.log"))):
                with self.subTest(what):
                    gone, stderr = os.pipe()
                    os.close(gone)
                    p = subprocess.Popen([RUN] + args + ["sh", "-c", "exit 3"],
                                         env=fh.clean_env({"TEMPOLET_RUN_LOG": record}),
                                         stdout=subprocess.DEVNULL, stderr=stderr)
                    os.close(stderr)
                    self.assertEqual(p.wait(timeout=60), 3)
            self.assertEqual([output for *_, output in records(d.file("runs.log"))],
                             [["tempolet-run: the failure notice failed: exit=5"]])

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


def job_group_left(group):
    """The processes of the process group `group` that are alive (zombies aside)."""
    left = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            left.append(int(entry))
    return left


def check_status(events, record):
    """tempolet-check --status on `events` with the record file `record`."""
    r = subprocess.run([str(t.binary("tempolet-check")), "--status", str(events), "--records",
                        str(record)], env=fh.clean_env(), capture_output=True, text=True,
                       timeout=60 * t.SLOW)
    assert r.returncode == 0, r
    return r.stdout


# A job of 15 MB of output in lines of 100 bytes, then 0.3 s of quiet, so that the
# record is appended well after the last output has arrived.
BIG_JOB = ("import sys, time\n"
           "line = b'x' * 99 + b'\\n'\n"
           "sys.stdout.buffer.write(line * 150000)\n"
           "sys.stdout.flush()\n"
           "time.sleep(0.3)\n")


class CutRecords(unittest.TestCase):
    """A record cut short, wherever the cut falls, reads as cut: for grep, by the line
    that says so, and for tempolet-check; one that does not fit the disk keeps its line;
    a tempolet-run killed by any signal leaves its job to a guard that ends it and writes
    the record that says the run was cut off."""

    def test_sigkill_while_the_record_is_appended_leaves_it_marked(self):
        cut = 0
        for attempt in range(12):
            with t.make_event_dir(BIG_JOB, name="job.py") as d:
                record = d.file("runs.log")
                env = fh.clean_env({"TEMPOLET_RUN_LOG": record})
                p = subprocess.Popen([RUN, sys.executable, d.events], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                # The record is written once the job has ended: kill at its first bytes.
                t.wait_until(lambda: os.path.exists(record) and os.path.getsize(record) > 0,
                             60, interval=0.0005)
                p.send_signal(signal.SIGKILL)
                p.wait(timeout=30)
                # Its guard marks what it left, at once.
                t.wait_until(lambda: b"cut short" in t.read_bytes(record), 5)
                text = t.read_bytes(record)
                if b"cut short" not in text:
                    # The kill came after the write: the record must be whole.
                    self.assertEqual(len(records(record)[0][4]), 150000)
                    continue
                cut += 1
                grep = subprocess.run(["grep", "-c", "^  \\[the record above was cut short\\]$",
                                       record], capture_output=True, text=True)
                self.assertEqual(grep.stdout, "1\n", text[-200:])
                # No second record of the run: its line is there.
                self.assertEqual(len(re.findall(rb"(?m)^\S+ \S+ exit=0 ", text)), 1)
                shown = check_status(d.events, record)
                self.assertIn("Records: '%s'" % record, shown)
                # A run by no event: its record is read, and the next one finds it marked.
                r = run_alone(["echo", "next"], record)
                self.assertEqual(r.returncode, 0, r)
                after = t.read_bytes(record)
                self.assertEqual(after.count(b"cut short"), 1)
                self.assertTrue(after.endswith(b" exit=0 echo next # bytes=7\n  next\n"),
                                after[-200:])
            if cut >= 2:
                break
        self.assertGreaterEqual(cut, 2, "no kill fell within the write")

    def test_a_cut_on_a_line_feed_is_found_by_the_next_record_and_the_status(self):
        # As a crash leaves it, with no guard left to mark it: the record line says
        # 20 bytes follow, and 7 do.
        events = '"Job" All 12:00 "job" V\n'
        with t.make_event_dir(events) as d:
            record = d.file("runs.log")
            line = ("2024-03-08T12:00:00+0000 2024-03-08T12:00:05+0000 exit=0 job # event=1 "
                    "name=Job file=%s due=2024-03-08T12:00:00+0000 bytes=20\n"
                    % os.path.realpath(d.events))
            with open(record, "w") as f:
                f.write(line + "  first\n")
            self.assertIn("exit=0, record cut short", check_status(d.events, record))
            self.assertEqual(run_alone(["echo", "next"], record).returncode, 0)
            self.assertEqual(t.read_bytes(record).decode(), line + "  first\n"
                             "  [the record above was cut short]\n"
                             + t.read_bytes(record).decode().split("cut short]\n", 1)[1])
            self.assertIn("exit=0, record cut short", check_status(d.events, record))
            # The README's and the manual's way to list the runs cut short.
            awk = subprocess.run(["awk", r"!/^ / { run = $0 } /^  \[the record above was cut "
                                  r"short\]$/ { print run }", record], capture_output=True,
                                 text=True)
            self.assertEqual(awk.stdout, line)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "mounting a small tmpfs needs root")
    def test_a_record_that_does_not_fit_the_disk_keeps_its_line(self):
        with t.make_event_dir(BIG_JOB.replace("150000", "30000"), name="job.py") as d:
            disk = d.file("disk")
            os.mkdir(disk)
            # Room for one small record, not for the 3 MB of this one.
            script = ('mount -t tmpfs -o size=1m tmpfs "$1" || exit 99; shift; "$@"; '
                      'status=$?; cat "$TEMPOLET_RUN_LOG"; exit $status')
            env = fh.clean_env({"TEMPOLET_RUN_LOG": os.path.join(disk, "runs.log")})
            r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                script, "sh", disk, RUN, sys.executable, d.events], env=env,
                               capture_output=True, timeout=120)
            if r.returncode == 99:
                self.skipTest("no tmpfs could be mounted: %r" % r.stderr)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(b"tempolet-run: the record's output did not fit in %s: No space left "
                          b"on device\n" % os.path.join(disk, "runs.log").encode(), r.stderr)
            # Its output went by (30000 lines of 100 bytes), then the record file's text.
            self.assertTrue(r.stdout.startswith(b"x" * 99 + b"\n"))
            record = r.stdout[30000 * 100:].decode()
            self.assertRegex(record, r"\A\S+ \S+ exit=0 \S+ \S+ # bytes=62\n"
                             r"  \[3060000 bytes of output not kept: No space left on device\]\n\Z")

    def test_a_record_past_the_file_size_limit_keeps_its_line_and_the_jobs_status(self):
        # ulimit -f (systemd's LimitFSIZE=): a write past it sends SIGXFSZ, which
        # would end tempolet-run, and its guard, with the record cut in silence.
        with t.make_event_dir(BIG_JOB.replace("150000", "3000").replace(
                "time.sleep(0.3)", "sys.exit(3)"), name="job.py") as d:
            record = d.file("runs.log")
            r = subprocess.run(["sh", "-c", 'ulimit -f 100 && exec "$@"', "sh", RUN,
                                sys.executable, d.events],
                               env=fh.clean_env({"TEMPOLET_RUN_LOG": record}),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
            self.assertEqual(r.returncode, 3, r.stderr)
            self.assertEqual(r.stderr, b"tempolet-run: the record's output did not fit in %s: "
                             b"File too large\n" % str(record).encode())
            self.assertEqual([(how, output) for _, _, how, _, output in records(record)],
                             [("exit=3", ["[306000 bytes of output not kept: File too large]"])])

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "a process namespace of its own needs root")
    def test_the_guard_leaves_alone_the_group_of_a_command_that_has_ended(self):
        # Once the command has ended, its group's number is free: here a process
        # that leads a group of its own takes it (the next number is chosen in a
        # process namespace of the test's own) while the failure notice runs, and
        # then tempolet-run is killed.
        script = r'''
            "$1" --kill-after=1s --on-failure='sleep 30' sh -c 'echo $$; exit 3' >"$2" &
            run=$!
            for i in $(seq 200); do
                [ -s "$2" ] && pgrep -x sleep >/dev/null && break; sleep 0.05
            done
            job=$(head -n 1 "$2")
            echo $((job - 1)) >/proc/sys/kernel/ns_last_pid || exit 99
            setsid sleep 600 &
            [ $! = "$job" ] || exit 99
            for i in $(seq 200); do
                [ "$(ps -o pgid= -p "$job" | tr -d ' ')" = "$job" ] && break; sleep 0.05
            done
            kill -9 $run
            sleep 3
            kill -0 "$job" && echo "the group's new owner lives"
            cat "$TEMPOLET_RUN_LOG"
            '''
        with t.make_event_dir("") as d:
            record = d.file("runs.log")
            r = subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", "sh", "-c", script,
                                "sh", RUN, d.file("out")],
                               env=fh.clean_env({"TEMPOLET_RUN_LOG": record}),
                               capture_output=True, text=True, timeout=120)
            if r.returncode == 99:
                self.skipTest("no process number could be chosen: %r" % r.stderr)
            self.assertEqual(r.returncode, 0, r)
            self.assertIn("the group's new owner lives\n", r.stdout)
            # The guard still writes the record that tempolet-run did not.
            self.assertRegex(r.stdout, r"\n\S+ \S+ exit=3 sh -c 'echo \$\$; exit 3' # bytes=\d+\n"
                             r"  \[cut off: tempolet-run was killed before it wrote the \d+ bytes "
                             r"of this record's output\]\n$")

    def test_a_kill_while_the_reader_holds_back_the_output_keeps_how_the_command_ended(self):
        # The command has ended; tempolet-run waits for a reader that takes none of
        # the 100 kB (a pipe holds 64 kB).
        with t.make_event_dir("") as d:
            record = d.file("runs.log")
            held, out = os.pipe()
            p = subprocess.Popen([RUN, "sh", "-c", "echo $$ >&2; head -c 100000 /dev/zero; "
                                  "exit 5"], env=fh.clean_env({"TEMPOLET_RUN_LOG": record}),
                                 stdout=out, stderr=subprocess.PIPE)
            os.close(out)
            job = int(p.stderr.readline())
            self.assertTrue(t.wait_until(lambda: not os.path.exists("/proc/%d" % job), 30))
            time.sleep(0.3)
            self.assertIsNone(p.poll())
            p.send_signal(signal.SIGKILL)
            p.wait(timeout=30)
            p.stderr.close()
            os.close(held)
            t.wait_until(lambda: os.path.exists(record), 10)
            self.assertEqual([(how, output) for _, _, how, _, output in records(record)],
                             [("exit=5", ["[cut off: tempolet-run was killed before it wrote "
                                          "this record's output]"])])

    def test_any_deadly_signal_to_tempolet_run_leaves_no_process_of_its_job(self):
        # The job ignores SIGTERM and leaves a process of its own: SIGKILL, after the
        # grace, has to end both.
        job = "trap '' TERM; sleep 600 & echo started $$; sleep 600; wait"
        for number, limit in ((signal.SIGKILL, ["--time-limit=1h"]),
                              (signal.SIGUSR1, ["--time-limit=1h"]), (signal.SIGSEGV, [])):
            with self.subTest(signal=number.name), t.make_event_dir("") as d:
                record = d.file("runs.log")
                env = fh.clean_env({"TEMPOLET_RUN_LOG": record, "TEMPOLET_EVENT_NUMBER": "1",
                                    "TEMPOLET_EVENT_NAME": "Job",
                                    "TEMPOLET_EVENT_FILE": os.path.realpath(d.events),
                                    "TEMPOLET_EVENT_DUE": "2024-03-08T12:00:00+0000"})
                d.write('"Job" All 12:00 "%s" V\n' % job.replace('"', '""'))
                p = subprocess.Popen([RUN, "--kill-after=2s"] + limit + ["sh", "-c", job], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                started = p.stdout.readline().split()
                p.stdout.close()
                self.assertEqual(started[0], b"started")
                # The command leads a process group of its own.
                job_group = int(started[1])
                self.addCleanup(lambda g=job_group: [os.kill(x, signal.SIGKILL)
                                                     for x in job_group_left(g)])
                self.assertTrue(t.wait_until(lambda: len(job_group_left(job_group)) == 3, 10),
                                job_group_left(job_group))
                killed = time.monotonic()
                p.send_signal(number)
                p.wait(timeout=30)
                # SIGTERM first, which the shell ignores, then SIGKILL after the grace.
                self.assertTrue(t.wait_until(lambda: not job_group_left(job_group), 10),
                                job_group_left(job_group))
                self.assertGreaterEqual(time.monotonic() - killed, 1.5)
                t.wait_until(lambda: os.path.exists(record), 10)
                got = records(record)
                self.assertEqual([(how, command, output) for _, _, how, command, output in got],
                                 [("cut-off", "sh -c '%s'" % job.replace("'", "'\\''"),
                                   ["[cut off: tempolet-run was killed while the command ran; "
                                    "its process group got SIGTERM, and SIGKILL 2s later]"])])
                self.assertEqual(record_fields(record)[0].get("time-limit"),
                                 "1h" if limit else None)
                self.assertIn("cut-off, failed", check_status(d.events, record))


if __name__ == "__main__":
    t.main()
