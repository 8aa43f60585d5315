"""Helpers of the fault and simulation tests, on top of tempolet_e2e.

Functions
  start_together(argvs, cwd, env=None)
      Starts every argv of `argvs` so that all of them exec at the same moment
      (each waits in a shell on one pipe that is closed once all are started).
      Returns (procs, released): Popen objects whose stdout and stderr go to
      temporary files (read them with output(proc)), and the monotonic time of
      the release.
  output(proc)          what a process of start_together wrote, latin-1.
  finish(procs)         kills those of start_together still running and
                        closes their output files.
  wait_all(procs, timeout)
      Waits for every process; returns the exit codes (None: still running).
  clean_env(env=None)   the environment that tempolet_e2e gives its children.
  proc_status(pid)      /proc/PID/status as a dict of field -> text.
  open_descriptors(pid) sorted list of (fd, target) of the process.
  opened_for_writing(pid, path)
                        True when the process holds the file at `path` open
                        for writing.
  children(pid)         list of (pid, state) of the process's children.
  locked_by_other(path) True when the file at `path` exists and another
                        process holds a flock(2) lock on it (read from
                        /proc/locks; the probe takes no lock itself).
  executing_lines(log)  list of (day, month, hh, mm, ss, command) of the
                        " Executing" lines of a log file's bytes.
  copy_for_everyone(program)
                        path of a copy of the built `program` that every user
                        may run (the build tree may be private).
  small_disk(path)      a context: a tmpfs of 64 KiB mounted at the new directory
                        `path` (needs root), unmounted at the end.
  unprivileged(program, faketime=False)
                        (argv, env entries) that start the built `program` as
                        nobody when this test runs as root (from a copy that
                        nobody may run: the build tree may be private), and
                        as this user otherwise; None when that cannot be done.
                        With faketime=True the program, not the user switch,
                        loads libfaketime.

Simulated days
  minute_events(date_rule, minutes)   (label, event line) for each minute.
  Simulation(event_lines, start, speed, tz, expected)
                        runs tempolet until the expected runs are done; see
                        its figures() and lateness().
"""

import atexit
import contextlib
import datetime
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import time

import tempolet_e2e as t


def clean_env(env=None):
    return t._child_env(env, None, None)


def start_together(argvs, cwd, env=None):
    read_end, write_end = os.pipe()
    child_env = clean_env(env)
    # Each child is a shell that waits for the end of the pipe, then becomes
    # the program.
    gate = 'read _ <&%d; exec %d<&-; exec "$@"' % (read_end, read_end)
    procs = []
    try:
        for argv in argvs:
            out = tempfile.TemporaryFile()
            p = subprocess.Popen(["/bin/sh", "-c", gate, "gate"] + [str(a) for a in argv],
                                 cwd=cwd, env=child_env, stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=subprocess.STDOUT, pass_fds=(read_end,),
                                 start_new_session=True,
                                 preexec_fn=t.remove_own_faketime_segments)
            p.out = out
            procs.append(p)
        time.sleep(0.3 * t.SLOW)  # let every shell reach its read
    finally:
        os.close(read_end)
        os.close(write_end)
    return procs, time.monotonic()


def output(proc):
    proc.out.seek(0)
    return proc.out.read().decode("latin-1")


def finish(procs):
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait()
        p.out.close()


def wait_all(procs, timeout):
    end = time.monotonic() + timeout * t.SLOW
    codes = []
    for p in procs:
        try:
            codes.append(p.wait(max(0.0, end - time.monotonic())))
        except subprocess.TimeoutExpired:
            codes.append(None)
    return codes


def proc_status(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def open_descriptors(pid):
    base = pathlib.Path("/proc/%d/fd" % pid)
    result = []
    for entry in base.iterdir():
        try:
            result.append((int(entry.name), os.readlink(entry)))
        except OSError:
            pass  # closed while we looked
    return sorted(result)


def opened_for_writing(pid, path):
    for fd, target in open_descriptors(pid):
        try:
            with open("/proc/%d/fdinfo/%d" % (pid, fd)) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            flags = int(fields["flags"], 8)
        except (OSError, KeyError, ValueError):
            continue
        if target == str(path) and flags & os.O_ACCMODE != os.O_RDONLY:
            return True
    return False


def children(pid):
    try:  # the kernel's own list, quick enough to catch short-lived children
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            kids = [int(k) for k in f.read().split()]
    except OSError:
        kids = None
    found = []
    for entry in pathlib.Path("/proc").iterdir() if kids is None else ():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # pid (comm) state ppid ...; comm may hold blanks and parentheses
        rest = stat[stat.rindex(")") + 2:].split()
        if int(rest[1]) == pid:
            found.append((int(entry.name), rest[0]))
    for kid in kids or ():
        try:
            stat = pathlib.Path("/proc/%d/stat" % kid).read_text()
        except OSError:
            continue  # gone and reaped meanwhile
        found.append((kid, stat[stat.rindex(")") + 2:].split()[0]))
    return found


def locked_by_other(path):
    # Read from the kernel's table, never by taking a lock: a probe's own
    # shared lock, held at the moment the scheduler retakes its flag, makes
    # the scheduler believe that another copy has it. The table is written a
    # page at a time while other tests take and drop locks, and a lock held
    # all along can be passed over: read again until it is seen or two
    # readings running agree.
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return False
    file_id = "%02x:%02x:%d" % (os.major(st.st_dev), os.minor(st.st_dev), st.st_ino)
    before = None
    for _ in range(64):
        with open("/proc/locks", "rb") as f:
            table = f.read()
        for line in table.decode("latin-1").splitlines():
            fields = line.split()
            if len(fields) < 6 or fields[1] == "->":  # a waiter, not a holder
                continue
            if fields[1] == "FLOCK" and fields[5] == file_id:
                return True
        if table == before:
            break
        before = table
    return False


_EXECUTING = re.compile(rb"^  (\d\d) (\w\w\w) (\d\d):(\d\d):(\d\d) TPLT Executing (.*)\r$")


def executing_lines(log):
    lines = []
    for raw in (log or b"").split(b"\n"):
        m = _EXECUTING.match(raw)
        if m:
            day, month, hh, mm, ss, command = m.groups()
            lines.append((int(day), month.decode(), int(hh), int(mm), int(ss),
                          command.decode("latin-1")))
    return lines


_shared_copies = {}


def copy_for_everyone(program):
    """A copy of the built program in a directory that every user may enter."""
    if program not in _shared_copies:
        directory = pathlib.Path(tempfile.mkdtemp(prefix="tempolet-e2e-bin-"))
        atexit.register(shutil.rmtree, directory, True)
        os.chmod(directory, 0o755)
        copy = directory / program
        shutil.copy(t.binary(program), copy)
        os.chmod(copy, 0o755)
        _shared_copies[program] = str(copy)
    return _shared_copies[program]


@contextlib.contextmanager
def small_disk(path):
    os.mkdir(path)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tempolet-e2e", str(path)],
                   check=True)
    try:
        yield path
    finally:
        subprocess.run(["umount", str(path)], check=True)


def unprivileged(program, faketime=False):
    if os.geteuid() != 0:
        return [t.binary(program)], {}
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        return None
    argv = [setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    env = {}
    if faketime:
        # libfaketime shares its clock through memory that its first process
        # creates: that must be the program itself, as the other user.
        argv += ["/usr/bin/env", "LD_PRELOAD=" + t.FAKETIME_LIB]
        env = {"LD_PRELOAD": None}
    return argv + [copy_for_everyone(program)], env


# -- simulated days ---------------------------------------------------------

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def minute_events(date_rule, minutes):
    """Event lines (label, line) for every minute of `minutes` under `date_rule`;
    each command appends its label to runs.txt."""
    events = []
    for m in minutes:
        label = "%s-%02d%02d" % (date_rule, m // 60, m % 60)
        events.append((label, '"%s" %s %02d:%02d "echo %s >> runs.txt" V\n'
                       % (label, date_rule, m // 60, m % 60, label)))
    return events


class Simulation:
    """Runs tempolet on `event_lines` with the clock started at `start` and
    sped up `speed` times, until runs.txt holds `expected` (labels in run
    order) or more, then ends it. Figures: .runs (labels as run), .executing
    (the log's " Executing" lines), .lateness (seconds, by the log's stamps,
    of each run after its minute; None where a date is not known)."""

    def __init__(self, event_lines, start, speed, tz, expected, timeout=180):
        self.expected = expected
        text = "LogFile sim.log\n" + "".join(event_lines)
        with t.make_event_dir(text) as d:
            started = time.monotonic()
            p = t.start_tempolet(d, tty=False, faketime=start, speed=speed, env={"TZ": tz})
            with p:
                done = t.wait_until(lambda: self._count(d) >= len(expected), timeout)
                if done:
                    # The position moves on after the last run; then a little
                    # more fake time shows whether anything runs twice.
                    last = "Executing echo %s >> runs.txt\n\n" % expected[-1]
                    p.wait_for(re.escape(last) + t.TIME + " Next: ", timeout=30)
                    time.sleep(0.3)
                self.real_seconds = time.monotonic() - started
                p.signal(15)
                self.exit_code = p.wait_exit()
            runs = t.read_bytes(d.file("runs.txt")) or b""
            self.runs = runs.decode().split()
            self.executing = executing_lines(t.read_bytes(d.file("sim.log")))

    @staticmethod
    def _count(d):
        data = t.read_bytes(d.file("runs.txt"))
        return 0 if data is None else data.count(b"\n")

    def figures(self):
        doubled = len(self.runs) - len(set(self.runs))
        lost = len(set(self.expected) - set(self.runs))
        return ("%d events run of %d, %d lost, %d doubled, %d \" Executing\" lines, %.1f s real"
                % (len(self.runs), len(self.expected), lost, doubled, len(self.executing),
                   self.real_seconds))

    def lateness(self, year, dates):
        """Seconds from each run's scheduled local minute to its log stamp, by
        wall clock; `dates` maps a label to its (month, day)."""
        late = []
        for day, month, hh, mm, ss, command in self.executing:
            label = command.split()[1]
            sched_month, sched_day = dates[label]
            minute = int(label[-4:-2]) * 60 + int(label[-2:])
            scheduled = datetime.datetime(year, sched_month, sched_day, minute // 60, minute % 60)
            ran = datetime.datetime(year, MONTHS.index(month) + 1, day, hh, mm, ss)
            late.append((ran - scheduled).total_seconds())
        return late
