"""A lock that another user takes, or a log that another user's process never
reads, neither loses a line or a record nor stops the schedule or a stop
signal.

Two real users: the planter holds a flock(2) on a file of the victim's that it
may read (anyone who may read a file may lock it), or opens the victim's FIFO
log and never reads; the victim runs the programs."""

import calendar
import contextlib
import os
import shutil
import signal
import subprocess
import time

import fault_helpers as fh
import tempolet_e2e as t
import two_users as u

t.require("tempolet", "tempolet-run", faketime=True)
u.require_two_users()

FAR = '"Far" 29-Feb 12:00 "true" V\n'


def log_messages(path):
    data = t.read_bytes(path) or b""
    return [line[23:] for line in data.decode("latin-1").split("\r\n")[:-1]]


def victim_program(directory, events="events.cfg", env=None, speed=None, tty=True, **start):
    entries = u.user_env(u.VICTIM, env)
    if speed:
        entries.update(t.faketime_offset_env(time.time(), speed))
        entries["LD_PRELOAD"] = None  # loaded by the program itself, after the switch of user
    argv = u.as_user(u.VICTIM, "tempolet", faketime=bool(speed)) + [events]
    return t.Program.start(argv, cwd=directory, env=entries, tty=tty, **start)


class LockedLog(t.unittest.TestCase):
    def test_every_line_reaches_a_log_that_another_user_keeps_locked(self):
        own = u.private_dir(u.VICTIM)
        log = u.make_file(u.VICTIM, own / "jobs.log", b"", 0o644)
        u.make_file(u.VICTIM, own / "events.cfg", ("LogFile jobs.log\n" + FAR).encode())
        with u.hold_lock(u.PLANTER, log), victim_program(own) as p:
            p.wait_for(t.READY)
            p.alt("h")
            p.wait_for(t.logged("Help Requested"))
            p.alt("x")
            self.assertEqual(p.wait_exit(), 1, p.text())
        self.assertEqual([m.split(":")[0].split(",")[0] for m in log_messages(log)],
                         ["Begin", "Next", "Help Requested", "Next", "Exit Requested", "Next",
                          "End"])


class LockedEventFile(t.unittest.TestCase):
    def test_start_and_reload_read_an_event_file_that_another_user_keeps_locked(self):
        own = u.private_dir(u.VICTIM)
        events = u.make_file(u.VICTIM, own / "events.cfg", FAR.encode(), 0o644)
        with u.hold_lock(u.PLANTER, events):
            # The wait for the lock is bounded; the clock runs ten times faster.
            with victim_program(own, speed=10) as p:
                p.wait_for(t.READY, timeout=60)
                self.assertIn('Next: "Far"', p.text())
                mark = p.mark()
                p.alt("r")
                p.wait_for(t.logged("Reloading Cfg") + r"\n" + t.TIME + ' Next: "Far"',
                           since=mark, timeout=60)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1, p.text())


# Marks the file of argv[1] as a scheduler does (a read lock of the open file
# on the byte before the largest offset) and holds an exclusive flock on a
# file of its own named like a busy flag, argv[2]: all that another user can
# forge of a running scheduler.
_MARKER = """
import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.fcntl(fd, 37, struct.pack("hhqqi", fcntl.F_RDLCK, 0, (1 << 63) - 2, 1, 0))
flag = os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT, 0o600)
fcntl.flock(flag, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()
"""


class MarkedEventFile(t.unittest.TestCase):
    def test_another_users_mark_neither_stops_the_start_nor_counts_as_a_scheduler(self):
        own = u.private_dir(u.VICTIM)
        events = u.make_file(u.VICTIM, own / "events.cfg", FAR.encode(), 0o644)
        u.symlink(u.VICTIM, events, own / "link.cfg")
        forged = u.private_dir(u.PLANTER) / "events.BSY"
        argv = u.as_user(u.PLANTER, shutil.which("python3")) + ["-c", _MARKER, str(events),
                                                                 str(forged)]
        marker = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  env=fh.clean_env(u.user_env(u.PLANTER)))
        try:
            self.assertEqual(marker.stdout.readline(), b"held\n")
            status = u.run_as(u.VICTIM, ["tempolet-check", "--status", events])
            self.assertIn(b"Scheduler: not running on ", status.stdout, status)
            with victim_program(own) as p:
                p.wait_for(t.READY)
                self.assertIn(" Event File Locked By Another Program: events.cfg\n", p.text())
                # The victim's own scheduler still keeps a second copy out, by any path.
                second = u.run_as(u.VICTIM, ["tempolet", "link.cfg"], cwd=own)
                self.assertEqual(second.returncode, 4, second)
                self.assertIn(b"TEMPOLET already running on link.cfg", second.stdout)
                self.assertFalse(os.path.lexists(own / "link.BSY"))
                status = u.run_as(u.VICTIM, ["tempolet-check", "--status", own / "link.cfg"])
                self.assertIn(b"Scheduler: running on ", status.stdout, status)
                self.assertIn(b", process %d" % p.pid, status.stdout, status)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1, p.text())
        finally:
            marker.stdin.close()
            marker.wait(30)
            marker.stdout.close()
        self.assertFalse(os.path.lexists(own / "events.BSY"))


class StrangerOnALeftoverFlag(t.unittest.TestCase):
    def test_another_users_lock_on_a_leftover_flag_neither_stops_the_start_nor_counts(self):
        own = u.private_dir(u.VICTIM)
        events = u.make_file(u.VICTIM, own / "events.cfg", FAR.encode(), 0o644)
        flag = own / "events.BSY"
        # What an unclean end leaves, readable by others as it used to be made.
        leftover = u.make_file(u.VICTIM, flag, b"", 0o644)
        with u.hold_lock(u.PLANTER, leftover) as holder:
            status = u.run_as(u.VICTIM, ["tempolet-check", "--status", events])
            self.assertIn(b"Scheduler: not running on ", status.stdout, status)
            with victim_program(own) as p:
                p.wait_for(t.READY)
                made = os.stat(flag)
                self.assertEqual((made.st_uid, made.st_mode & 0o777), (u.VICTIM.uid, 0o600))
                second = u.run_as(u.VICTIM, ["tempolet", "events.cfg"], cwd=own)
                self.assertEqual(second.returncode, 4, second)
                self.assertIn(b"TEMPOLET already running on events.cfg", second.stdout)
                status = u.run_as(u.VICTIM, ["tempolet-check", "--status", events])
                self.assertIn(b"Scheduler: running on ", status.stdout, status)
                self.assertIn(b", process %d" % p.pid, status.stdout, status)
                self.assertNotIn(b"process %d" % holder.pid, status.stdout, status)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1, p.text())
        self.assertFalse(os.path.lexists(flag))


# Takes and drops flocks on 2,000 files of its own without end, so that the
# system's list of locks (/proc/locks) is rewritten while a reader goes
# through it and passes over locks held all along.
_CHURNER = """
import fcntl, os, tempfile
where = tempfile.mkdtemp()
fds = [os.open(os.path.join(where, str(i)), os.O_CREAT | os.O_RDWR) for i in range(2000)]
print("churning", flush=True)
while True:
    for fd in fds:
        fcntl.flock(fd, fcntl.LOCK_EX)
    for fd in fds:
        fcntl.flock(fd, fcntl.LOCK_UN)
"""


@contextlib.contextmanager
def churning_locks(user, processes=4):
    argv = u.as_user(user, shutil.which("python3")) + ["-c", _CHURNER]
    churners = [subprocess.Popen(argv, stdout=subprocess.PIPE, env=fh.clean_env(u.user_env(user)))
                for _ in range(processes)]
    try:
        for churner in churners:
            if churner.stdout.readline() != b"churning\n":
                raise AssertionError("a churner did not start")
        yield
    finally:
        for churner in churners:
            churner.kill()
            churner.wait()
            churner.stdout.close()


def start_and_stop(own):
    """The exit status of a victim's scheduler on events.cfg: stopped by
    SIGTERM once it shows its first Next: line (1), or its own (4: refused)."""
    argv = u.as_user(u.VICTIM, "tempolet") + ["events.cfg"]
    proc = subprocess.Popen(argv, cwd=own, env=fh.clean_env(u.user_env(u.VICTIM)),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    seen = b""
    while b"Next:" not in seen:
        chunk = proc.stdout.read1(4096)
        if not chunk:
            break
        seen += chunk
    if b"Next:" in seen:
        proc.send_signal(signal.SIGTERM)
    proc.stdout.close()
    return proc.wait(30 * t.SLOW)


class StrangerAmongManyLocks(t.unittest.TestCase):
    def test_a_strangers_lock_on_a_leftover_flag_is_told_apart_while_locks_come_and_go(self):
        with churning_locks(u.PLANTER):
            statuses = []
            for _ in range(20):
                own = u.private_dir(u.VICTIM)
                u.make_file(u.VICTIM, own / "events.cfg", FAR.encode(), 0o644)
                leftover = u.make_file(u.VICTIM, own / "events.BSY", b"", 0o644)
                with u.hold_lock(u.PLANTER, leftover):
                    statuses.append((start_and_stop(own), os.path.lexists(own / "events.BSY")))
            # Each ran and deleted its own flag at its end.
            self.assertEqual(statuses, [(1, False)] * 20)

            # Many copies at once, the stranger's lock present: exactly one runs.
            own = u.private_dir(u.VICTIM)
            u.make_file(u.VICTIM, own / "events.cfg", FAR.encode(), 0o644)
            leftover = u.make_file(u.VICTIM, own / "events.BSY", b"", 0o644)
            argv = u.as_user(u.VICTIM, "tempolet") + ["events.cfg"]
            with u.hold_lock(u.PLANTER, leftover):
                copies = [subprocess.Popen(argv, cwd=own, env=fh.clean_env(u.user_env(u.VICTIM)),
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL) for _ in range(8)]
                t.wait_until(lambda: sum(c.poll() is not None for c in copies) >= 7, 30)
                time.sleep(1)
                running = [c for c in copies if c.poll() is None]
                self.assertEqual([c.returncode for c in copies if c not in running], [4] * 7)
                self.assertEqual(len(running), 1)
                status = u.run_as(u.VICTIM, ["tempolet-check", "--status", own / "events.cfg"])
                self.assertIn(b", process %d" % running[0].pid, status.stdout, status)
                running[0].send_signal(signal.SIGTERM)
                self.assertEqual(running[0].wait(30 * t.SLOW), 1)
            self.assertFalse(os.path.lexists(own / "events.BSY"))


class EventDueDuringTheWait(t.unittest.TestCase):
    def test_an_event_due_while_the_start_waits_for_the_lock_runs_late(self):
        own = u.private_dir(u.VICTIM)
        events = u.make_file(u.VICTIM, own / "events.cfg", b'"T" All 23:59 "echo ran" V\n', 0o644)
        entries = u.user_env(u.VICTIM, {"TZ": "UTC"})
        # Ten seconds before the event, ten times faster: the lock is waited for half a minute.
        entries.update(t.faketime_offset_env(calendar.timegm((2026, 12, 25, 23, 58, 50)), 10))
        entries["LD_PRELOAD"] = None  # loaded by the program itself, after the switch of user
        argv = u.as_user(u.VICTIM, "tempolet", faketime=True) + ["events.cfg"]
        with u.hold_lock(u.PLANTER, events), t.Program.start(argv, cwd=own, env=entries) as p:
            p.wait_for(t.READY, timeout=60)
            p.wait_for(t.logged("Executing echo ran"), timeout=30)
            p.alt("x")
            self.assertEqual(p.wait_exit(), 1, p.text())


class LockedRecord(t.unittest.TestCase):
    def setUp(self):
        self.own = u.private_dir(u.VICTIM)
        # Readable by others, as a user may well leave it; so the planter may lock it.
        self.record = u.make_file(u.VICTIM, self.own / "runs.log", b"", 0o644)

    def test_the_record_is_kept_and_the_status_returned_while_another_user_holds_the_lock(self):
        with u.hold_lock(u.PLANTER, self.record):
            r = u.run_as(u.VICTIM, ["tempolet-run", "sh", "-c", "echo done; exit 3"],
                         env={"TEMPOLET_RUN_LOG": self.record}, timeout=60)
        self.assertEqual((r.returncode, r.stdout), (3, b"done\n"), r)
        self.assertRegex(t.read_bytes(self.record).decode(),
                         r"^\S+ \S+ exit=3 sh -c 'echo done; exit 3' # bytes=7\n  done\n$")

    def test_the_scheduler_stops_on_SIGTERM_while_its_job_waits_for_the_lock(self):
        u.make_file(u.VICTIM, self.own / "events.cfg",
                    ('LogFile jobs.log\nBatchFile %s\n"Job" 29-Feb 12:00 "echo ran"\n'
                     % fh.copy_for_everyone("tempolet-run")).encode())
        with u.hold_lock(u.PLANTER, self.record):
            with victim_program(self.own, env={"TEMPOLET_RUN_LOG": self.record}) as p:
                p.wait_for(t.READY)
                p.event_prompt("1\r")
                p.wait_for(r"\nran\n")
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(60), 1, p.text())
        self.assertEqual(log_messages(self.own / "jobs.log")[-1], "End, Tempolet 1.03")
        self.assertIn("exit=0", t.read_bytes(self.record).decode())


class FifoLog(t.unittest.TestCase):
    def test_a_fifo_log_that_nobody_reads_neither_blocks_nor_kills_the_scheduler(self):
        own = u.private_dir(u.VICTIM)
        fifo = own / "jobs.log"
        os.mkfifo(fifo, 0o644)
        os.chown(fifo, u.VICTIM.uid, u.VICTIM.gid)
        # 300 complaints of some 540 bytes each: more than a pipe holds.
        bad = "".join("Bad %s\n" % ("x" * 500) for _ in range(300))
        u.make_file(u.VICTIM, own / "events.cfg", ("LogFile jobs.log\n" + bad + FAR).encode())
        with u.hold_lock(u.PLANTER, fifo) as reader:
            p = victim_program(own)
            with p:
                p.wait_for(t.READY, timeout=60)
                reader.stdin.close()  # the reader goes: a write now meets no reader
                reader.wait(30)
                p.alt("h")
                p.wait_for(t.logged("Help Requested"))
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1, p.text())


class BrokenConsole(t.unittest.TestCase):
    def test_a_console_whose_reader_went_away_still_gets_an_orderly_end(self):
        own = u.private_dir(u.VICTIM)
        u.make_file(u.VICTIM, own / "events.cfg", ("LogFile jobs.log\n" + FAR).encode())
        read_end, write_end = os.pipe()
        argv = u.as_user(u.VICTIM, "tempolet") + ["events.cfg"]
        proc = subprocess.Popen(argv, cwd=own, env=fh.clean_env(u.user_env(u.VICTIM)),
                                stdin=subprocess.DEVNULL, stdout=write_end,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        try:
            seen = b""
            while b"Next:" not in seen:
                chunk = os.read(read_end, 4096)
                self.assertTrue(chunk, "ended before its first Next: line")
                seen += chunk
            os.close(read_end)  # as `tempolet events.cfg | head -n 3` leaves it
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(proc.wait(30 * t.SLOW), 1)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        messages = log_messages(own / "jobs.log")
        self.assertIn("Exit Requested", messages)
        self.assertEqual(messages[-1], "End, Tempolet 1.03")
        self.assertFalse(os.path.lexists(own / "events.BSY"))


if __name__ == "__main__":
    t.main()
