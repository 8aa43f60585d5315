#!/usr/bin/env python3
"""A reader that stops taking the output (a full pipe nobody reads, a
terminal stopped by Ctrl-S) holds up neither tempolet-run's time limit nor its
stop signals, nor the scheduler's stop signals: the output is kept for the
record, the record says what the reader did not get, and the log file gets
every line."""

import os
import re
import signal
import subprocess
import time
import unittest

import fault_helpers as fh
import tempolet_e2e as t
from test_run_record import record_fields, record_lines

t.require("tempolet", "tempolet-run")

RUN = str(t.binary("tempolet-run"))
NOT_SHOWN = re.compile(r"^\[(\d+) bytes of output not passed on to standard (output|error):"
                       r" its reader did not take them\]$")


def start_unread(argv, env, aside=None):
    """Starts `argv` with standard output and standard error on a pipe nobody
    reads; with `aside` (1 or 2, and a file path) that stream goes to the file
    instead. Gives the process and the pipe's read end, which the caller
    closes."""
    read_end, write_end = os.pipe()
    streams = {1: write_end, 2: write_end}
    if aside is not None:
        streams[aside[0]] = open(aside[1], "wb")
    proc = subprocess.Popen(argv, env=fh.clean_env(env), stdin=subprocess.DEVNULL,
                            stdout=streams[1], stderr=streams[2], start_new_session=True)
    os.close(write_end)
    if aside is not None:
        streams[aside[0]].close()
    return proc, read_end


def drain(fd):
    os.set_blocking(fd, False)
    taken = 0
    try:
        while True:
            got = os.read(fd, 1 << 16)
            if not got:
                break
            taken += len(got)
    except BlockingIOError:
        pass
    os.close(fd)
    return taken


def end_of(proc, timeout=20):
    try:
        return proc.wait(timeout * t.SLOW)
    except subprocess.TimeoutExpired:
        with open("/proc/%d/wchan" % proc.pid) as f:
            waiting = f.read()
        proc.kill()
        proc.wait()
        raise AssertionError("still waiting in %s after %ds" % (waiting, timeout * t.SLOW))


def only_record(test, record):
    [(line, output)] = record_lines(record)
    notes = [NOT_SHOWN.match(text) for text in output if NOT_SHOWN.match(text)]
    kept = "\n".join(text for text in output if not NOT_SHOWN.match(text))
    return line, kept, notes


class TempoletRunWithAReaderThatDoesNotRead(unittest.TestCase):
    def test_the_time_limit_acts_and_the_record_says_how_much_the_reader_missed(self):
        script = "head -c 1000000 /dev/zero | tr '\\0' x"
        for stream, aside, redirect in (("output", 2, ""), ("error", 1, " >&2")):
            with self.subTest(stream), t.make_event_dir("") as d:
                record = d.file("runs.log")
                proc, unread = start_unread([RUN, "--time-limit=2s", "sh", "-c", script + redirect],
                                            {"TEMPOLET_RUN_LOG": record}, (aside, d.file("aside")))
                code = end_of(proc)
                shown = drain(unread)
                self.assertEqual(code, 124)
                line, kept, notes = only_record(self, record)
                self.assertEqual(line.group(3), "time-limit=2s")
                self.assertEqual(record_fields(record), [{"signal": "TERM"}])
                self.assertTrue(kept and set(kept) == {"x"}, kept[:80])
                [note] = notes
                self.assertEqual(note.group(2), stream)
                self.assertEqual(len(kept), shown + int(note.group(1)),
                                 "every byte kept was either passed on or counted as missed")
                self.assertEqual(t.read_bytes(d.file("aside")), b"")

    def test_sigterm_ends_the_wait_for_the_reader_without_a_limit(self):
        with t.make_event_dir("") as d:
            record = d.file("runs.log")
            proc, unread = start_unread([RUN, "sh", "-c", "exec tr '\\0' x < /dev/zero"],
                                        {"TEMPOLET_RUN_LOG": record})
            time.sleep(1 * t.SLOW)  # the pipe fills, and the command waits for it
            proc.send_signal(signal.SIGTERM)
            code = end_of(proc)
            shown = drain(unread)
            self.assertEqual(code, -signal.SIGTERM)
            line, kept, notes = only_record(self, record)
            self.assertEqual(line.group(3), "signal=TERM")
            self.assertTrue(kept and set(kept) == {"x"}, kept[:80])
            [note] = notes
            self.assertEqual(note.group(2), "output")
            self.assertEqual(len(kept), shown + int(note.group(1)))

    def test_its_own_complaint_does_not_wait_for_the_reader_either(self):
        script = "head -c 150000 /dev/zero | tr '\\0' x; exit 3"
        with t.make_event_dir("") as d:
            record = d.file("runs.log")
            proc, unread = start_unread([RUN, "--time-limit=2s", "--on-failure=exit 5", "sh", "-c",
                                         script], {"TEMPOLET_RUN_LOG": record})
            code = end_of(proc)
            drain(unread)
            self.assertEqual(code, 3)
            line, kept, notes = only_record(self, record)
            self.assertEqual(line.group(3), "exit=3")
            self.assertTrue(kept.endswith("xtempolet-run: the failure notice failed: exit=5"),
                            kept[-80:])
            self.assertEqual(len(notes), 1)

    def test_a_reader_that_reads_slowly_still_gets_everything(self):
        with t.make_event_dir("") as d:
            record = d.file("runs.log")
            env = fh.clean_env({"TEMPOLET_RUN_LOG": record})
            result = subprocess.run(
                ["sh", "-c", '"$0" sh -c "head -c 300000 /dev/zero | tr \'\\0\' y" |'
                 ' (sleep 1; wc -c)', RUN], env=env, capture_output=True, text=True,
                timeout=60 * t.SLOW)
            self.assertEqual(result.stdout.strip(), "300000")
            line, kept, notes = only_record(self, record)
            self.assertEqual((line.group(3), len(kept), notes), ("exit=0", 300000, []))


class SchedulerWithAStoppedTerminal(unittest.TestCase):
    def test_ctrl_s_holds_up_neither_the_runs_limit_nor_the_schedulers_sigterm(self):
        text = 'BatchFile "%s --time-limit=2s"\n"Spam" All 18:00 "yes spam"\n' % RUN
        with t.make_event_dir(text) as d:
            record = d.file("runs.log")
            with t.start_tempolet(d, env={"TEMPOLET_RUN_LOG": record}) as p:
                mark = p.event_prompt("1\r")
                p.wait_for(r"spam\nspam\n", since=mark)
                p.send("\x13")  # Ctrl-S: the terminal takes no more output
                self.assertTrue(t.wait_until(lambda: t.read_bytes(record), 20 * t.SLOW),
                                "no record: the run's limit never acted")
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(20), 1)
            line, kept, notes = only_record(self, record)
            self.assertEqual(line.group(3), "time-limit=2s")
            self.assertEqual(set(kept.split("\n")), {"spam"})
            self.assertEqual([note.group(2) for note in notes], ["output"])


class SchedulerWithAConsoleNobodyReads(unittest.TestCase):
    def test_sigterm_ends_it_in_a_long_load_and_the_log_keeps_every_line(self):
        lines = ["LogFile big.log", '"T" All 23:59 "true"']
        lines += ["Bogus line %d" % n for n in range(5000)]
        with t.make_event_dir("\n".join(lines) + "\n") as d:
            read_end, write_end = os.pipe()
            proc = subprocess.Popen([str(t.binary("tempolet")), d.events.name], cwd=d.path,
                                    env=fh.clean_env(), stdin=subprocess.DEVNULL,
                                    stdout=write_end, stderr=write_end, start_new_session=True)
            os.close(write_end)
            log = d.file("big.log")
            self.assertTrue(t.wait_until(lambda: (t.read_bytes(log) or b"").count(b"\n") > 10,
                                         20 * t.SLOW))
            proc.send_signal(signal.SIGTERM)
            code = end_of(proc)
            drain(read_end)
            self.assertEqual(code, 1)
            logged = t.read_bytes(log).decode().splitlines()
            reports = [line for line in logged if "Unknown statement: Bogus line" in line]
            self.assertEqual(len(reports), 5000)
            self.assertTrue(logged[-1].endswith("End, Tempolet 1.03"), logged[-1])

    def test_a_command_running_at_the_stop_still_waits_for_the_reader(self):
        # The command shares the console: the stop must not make its writes
        # there fail while the reader is only slow.
        script = "echo started >> started.txt; sleep 1; head -c 300000 /dev/zero | tr '\\0' y"
        text = 'LogFile t.log\n"T" All 18:00 "sh job.sh"\n'
        with t.make_event_dir(text) as d:
            d.write(script, "job.sh")
            read_end, write_end = os.pipe()
            proc = subprocess.Popen([str(t.binary("tempolet")), d.events.name], cwd=d.path,
                                    env=t._child_env({}, "2024-03-08 17:59:58", None),
                                    stdin=subprocess.DEVNULL, stdout=write_end,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
            os.close(write_end)
            try:
                self.assertTrue(t.wait_until(lambda: os.path.exists(d.file("started.txt")),
                                             20 * t.SLOW), "the event did not run")
                proc.send_signal(signal.SIGTERM)
                time.sleep(2 * t.SLOW)  # the command fills the pipe meanwhile
                with os.fdopen(read_end, "rb") as console:
                    shown = console.read()
                self.assertEqual(end_of(proc), 1)
            finally:
                if proc.poll() is None:
                    proc.kill()
                proc.wait()
                t.remove_faketime_segments({proc.pid})
            self.assertEqual(shown.count(b"y"), 300000)
            self.assertIn(b"End, Tempolet 1.03", t.read_bytes(d.file("t.log")))


if __name__ == "__main__":
    unittest.main()
