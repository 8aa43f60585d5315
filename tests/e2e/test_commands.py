#!/usr/bin/env python3
"""How an event's command is formed and run: verbatim, through the batch file,
through COMSPEC, in a normal terminal, and when it cannot run."""

import errno
import os
import re
import resource
import termios
import unittest

import fault_helpers as fh
import tempolet_e2e as t
from tempolet_e2e import TIME, logged

t.require("tempolet", faketime=True)

NOON = "2024-03-08 12:00:00"

BATCH = '#!/bin/sh\nprintf "%s:%s\\n" "$#" "$*" > args.txt\n'
RECORDING_SHELL = '#!/bin/sh\nprintf "[%s]" "$@" > comspec.txt\nexec /bin/sh "$@"\n'


def make_dir(text):
    d = t.make_event_dir(text)
    for name, body in (("batch.sh", BATCH), ("comspec.sh", RECORDING_SHELL)):
        d.write(body, name)
        os.chmod(d.file(name), 0o755)
    return d


def run_number(p, n, since_text):
    """ALT-E n; waits for the " Next:" line that follows the run."""
    mark = p.event_prompt("%d\r" % n)
    p.wait_for(logged("Manually Activated Execution of Event %d" % n) + since_text
               + r"[\s\S]*?\n\n" + TIME + " Next: ", since=mark, timeout=30)
    return mark


def after_executing(p, n, command):
    """ALT-E n; what the screen shows between its " Executing" line and the
    line feeds before the " Next:" line."""
    executing = logged("Executing " + command)
    mark = run_number(p, n, executing)
    return re.search(executing + r"([\s\S]*?)\n\n" + TIME + " Next: ", p.since(mark)).group(1)


class CommandLine(unittest.TestCase):
    def test_verbatim_batch_file_and_the_last_batch_file_statement(self):
        text = ("BatchFile ./nope.sh\nBatchFile ./batch.sh   ; the second one counts\n"
                '"Verbatim" All 18:00 "echo v-ran > v.txt" V\n'
                '"Batch" All 18:00 "two  words"\n')
        with make_dir(text) as d, t.start_tempolet(d, faketime=NOON) as p:
            run_number(p, 1, logged("Executing echo v-ran > v.txt"))
            self.assertEqual(t.read_bytes(d.file("v.txt")), b"v-ran\n")
            run_number(p, 2, logged("Executing ./batch.sh two  words"))
            self.assertEqual(t.read_bytes(d.file("args.txt")), b"2:two words\n")

    def test_without_batch_file_the_line_is_a_blank_and_the_command(self):
        text = '"Plain" All 18:00 "echo plain > plain.txt"\n'
        with make_dir(text) as d:
            with t.start_tempolet(d, faketime=NOON,
                                  env={"COMSPEC": d.file("comspec.sh")}) as p:
                run_number(p, 1, logged("Executing  echo plain > plain.txt"))
            self.assertEqual(t.read_bytes(d.file("plain.txt")), b"plain\n")
            # The command processor gets -c and the line as one argument.
            self.assertEqual(t.read_bytes(d.file("comspec.txt")),
                             b"[-c][ echo plain > plain.txt]")

    def test_command_that_cannot_run_leaves_the_scheduler_going(self):
        text = ('"Missing" All 18:00 no-such-program-tempolet-e2e V\n'
                '"Ok" All 18:00 "echo ok > ok.txt" V\n')
        # The shell reports a program it cannot find; that the shell itself
        # cannot be started, the scheduler reports.
        cases = [("", None, ""),
                 ("COMSPEC", "/no/such/shell",
                  logged("Cannot Start /no/such/shell: No such file or directory"))]
        for name, value, reported in cases:
            with self.subTest(comspec=value), make_dir(text) as d:
                env = {name: value} if name else {}
                with t.start_tempolet(d, faketime=NOON, env=env) as p:
                    for n, command in ((1, "no-such-program-tempolet-e2e"),
                                       (2, "echo ok > ok.txt")):
                        after = after_executing(p, n, command)
                        self.assertRegex(after, r"\A" + reported + r"\Z" if reported
                                         else r"\A(?![\s\S]*Cannot Start)")
                    if value is None:
                        self.assertEqual(t.read_bytes(d.file("ok.txt")), b"ok\n")
                    p.alt("x")
                    self.assertEqual(p.wait_exit(), 1)

    def test_no_descriptor_left_to_start_the_shell_is_reported(self):
        text = 'LogFile sched.log\n"Ok" All 18:00 "echo ok > ok.txt" V\n'
        with make_dir(text) as d, t.start_tempolet(d, faketime=NOON) as p:
            # One descriptor free: too few for the shell's start, and for the
            # log, which opens its directory and then the file in it.
            used = {fd for fd, _ in fh.open_descriptors(p.pid)}
            limit = next(n for n in range(1, 1024)
                         if len(set(range(n)) - used) == 1 and n - 1 not in used)
            soft, hard = resource.prlimit(p.pid, resource.RLIMIT_NOFILE)
            resource.prlimit(p.pid, resource.RLIMIT_NOFILE, (limit, hard))
            before = t.read_bytes(d.file("sched.log"))
            reason = os.strerror(errno.EMFILE)
            self.assertRegex(after_executing(p, 1, "echo ok > ok.txt"),
                             r"\A" + logged("Cannot Start /bin/sh: " + reason) + r"\Z")
            self.assertIsNone(t.read_bytes(d.file("ok.txt")))
            self.assertEqual(t.read_bytes(d.file("sched.log")), before, "no part of a line")
            resource.prlimit(p.pid, resource.RLIMIT_NOFILE, (soft, hard))
            self.assertEqual(after_executing(p, 1, "echo ok > ok.txt"), "")
            self.assertEqual(t.read_bytes(d.file("ok.txt")), b"ok\n")
            after = t.read_bytes(d.file("sched.log"))[len(before):].decode("latin-1")
            self.assertRegex(after, r"\A  .{15} TPLT Manually Activated Execution of Event 1\r\n"
                                    r"  .{15} TPLT Executing echo ok > ok.txt\r\n")


class ProcessState(unittest.TestCase):
    def test_command_starts_with_default_signals_and_holds_no_busy_flag(self):
        text = ('"Signals" All 18:00 "grep -E \'^Sig(Blk|Ign)\' /proc/self/status > sig.txt" V\n'
                '"Daemon" All 18:00 "sleep 60 </dev/null >/dev/null 2>&1 & echo $! > pid.txt" V\n')
        with make_dir(text) as d:
            try:
                with t.start_tempolet(d, faketime=NOON) as p:
                    run_number(p, 1, logged("Executing grep -E '^Sig(Blk|Ign)' /proc/self/status"
                                            " > sig.txt"))
                    run_number(p, 2, logged("Executing sleep 60 </dev/null >/dev/null 2>&1 & "
                                            "echo $! > pid.txt"))
                    p.alt("x")
                    self.assertEqual(p.wait_exit(), 1)
                self.assertEqual(t.read_bytes(d.file("sig.txt")).decode().split(),
                                 ["SigBlk:", "0" * 16, "SigIgn:", "0" * 16])
                # The daemon the command left behind does not keep the flag held.
                self.assertTrue(t.wait_until(lambda: t.read_bytes(d.file("pid.txt")), 5))
                with t.start_tempolet(d, faketime=NOON) as p:
                    p.alt("x")
                    self.assertEqual(p.wait_exit(), 1)
            finally:
                pid = (t.read_bytes(d.file("pid.txt")) or b"").strip()
                if pid:
                    try:
                        os.kill(int(pid), 9)
                    except OSError:
                        pass


class Terminal(unittest.TestCase):
    def test_command_gets_the_terminal_as_it_was_and_the_keys_mode_comes_back(self):
        text = '"Stty" All 18:00 "stty -g > stty.txt" V\n'
        with make_dir(text) as d, t.start_tempolet(d, faketime=NOON) as p:
            lflag = p.tty_attrs()[3]
            self.assertFalse(lflag & termios.ICANON)
            self.assertFalse(lflag & termios.ECHO)
            self.assertTrue(lflag & termios.ISIG)
            run_number(p, 1, logged("Executing stty -g > stty.txt"))
            self.assertEqual(t.read_bytes(d.file("stty.txt")).decode().strip(), p.stty_before)
            lflag = p.tty_attrs()[3]
            self.assertFalse(lflag & termios.ICANON)
            self.assertFalse(lflag & termios.ECHO)

    def test_keys_typed_during_a_command_are_handled_after_it(self):
        text = '"Slow" All 18:00 "echo slow-started; sleep 2" V\n'
        with make_dir(text) as d, t.start_tempolet(d, faketime=NOON) as p:
            mark = p.event_prompt("1\r")
            p.wait_for("\nslow-started\n", since=mark)
            p.alt("h")
            p.wait_for(r"\n\n" + TIME + " Next: .*\n" + logged("Help Requested"),
                           since=mark)
            self.assertEqual(p.since(mark).count("Help Requested"), 1)


if __name__ == "__main__":
    t.main()
