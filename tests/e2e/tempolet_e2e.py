"""Harness for Tempolet's end-to-end tests: programs driven in a pseudo-terminal.

Only the Python standard library is used. Every test case of a
tests/e2e/test_*.py file is one CTest test (e2e.<file>.<Class>.<method>, run as
`python3 test_x.py Class.method`; list_cases.py reads the cases from the files),
with its working directory in tests/e2e and TEMPOLET_BIN_DIR set to the build
directory. A test file that cannot run here (no binary, no libfaketime) ends
with exit code 77, which CTest reports as skipped; so does a run whose every
case was skipped.

Stable API (other test files import it; add to it, do not change it):

Module values
  BIN_DIR        pathlib.Path of the built programs (TEMPOLET_BIN_DIR, else ../../build).
  SANITIZED      True when TEMPOLET_SANITIZED is 1/ON/TRUE (sanitizer build).
  SLOW           factor for every time-out: 4 under a sanitizer build, else 1.
  FAKETIME_LIB   path of libfaketime.so.1.
  SKIP           77, the exit code that CTest maps to "skipped".
  KEYS           dict of key names to the bytes a terminal sends: "enter" CR,
                 "backspace" DEL, "esc", "up", "down", "left", "right", "home",
                 "end", "pgup", "pgdn", "insert", "delete", "f1".."f12",
                 "ctrl-c" (0x03).

Functions
  binary(name)                 Path of program `name` in BIN_DIR (may not exist).
  have_faketime()              True when libfaketime is installed.
  require(*programs, faketime=False)
                               Exit 77 (skip the whole file) when a program is not
                               built or faketime is needed and missing. Call it at
                               import time of a test file, before unittest runs.
  faketime_env(start, speed=None)
                               Environment entries that start the clock at `start`
                               ("YYYY-MM-DD HH:MM:SS", local time of the child's TZ)
                               and optionally run it `speed` times faster (10 gives
                               FAKETIME "@... x10"); children keep the clock.
  faketime_offset_env(start, speed=None)
                               The same with libfaketime's relative form: the clock
                               starts at `start` (seconds since the epoch, UTC) by
                               an offset from the real time (FAKETIME "+N xS"), at
                               most a second late. A
                               test of a clock change uses it: the "@" form converts
                               its date with mktime inside the program's process.
  make_event_dir(text, name="events.cfg", encoding="latin-1")
                               EventDir: a fresh temporary directory holding the event
                               file `name` with `text` (str or bytes).
  read_bytes(path)             The file's bytes, or None when it does not exist.
  scratch_dir(prefix="tempolet-e2e-")
                               pathlib.Path of a fresh empty temporary directory,
                               removed at interpreter exit.
  remove_faketime_segments(pids=None)
                               Removes the shared-memory clock libfaketime left
                               for `pids`, or for every process that is gone (done
                               at import, and by Program for its program once it
                               has ended and before its process id is free again).
  remove_own_faketime_segments()
                               Removes the shared-memory clock named after the
                               calling process's id. For preexec_fn of a child that
                               loads libfaketime (Program.start does it): such a
                               clock is a dead process's, and would keep the child
                               from making its own, so that its children would
                               start the fake clock afresh.
  wait_until(predicate, timeout, interval=0.05)
                               Polls `predicate()` until true; returns its last value.
  main()                       unittest.main() for a test file; exit code 77 when
                               every case it ran was skipped.

Tempolet helpers
  HELP         the key help block as printed (starts and ends with a line feed).
  TIME         regex of the HH:MM:SS that starts every echoed log message.
  logged(text) regex of one echoed message line: TIME, a blank, `text`, a line feed.
  describe_line(name, rule, hhmm, command, flags="")
               the description line of an event as the listing and " Next:" show it,
               with `rule` written the way the program writes it back.
  READY        regex of the start-up's end: the Begin message and the first
               " Next:" line (what start_tempolet waits for with ready=True).
  start_tempolet(events, cwd=None, ready=True, args=None, **start_kw)
               Program.start of the built tempolet on `events` (a Path or EventDir;
               cwd defaults to the event file's directory, and the path is then given
               relative to it); with ready=True waits for READY.

tempolet-check helpers
  run_check(args, tz="UTC", cwd=None, stdin=None, program=None, encoding="utf-8")
               subprocess.CompletedProcess of the built tempolet-check with `args`
               in the clean environment of Program.start, TZ `tz` (None: unset);
               stdin is a str for its standard input; stdout and stderr are str,
               decoded with `encoding` (bytes that are not UTF-8 kept as surrogates).
               `program`: the argv that stands for the binary (e.g. under strace,
               or as another user).
  check_rows(output)
               the --next rows of a listing, in order: CheckRow tuples of .line,
               .date "YYYY-MM-DD", .weekday, .hhmm, .offset "+hhmm", .number (int),
               .name, .due ("HH:MM" of a late run, else None), .local (naive
               datetime) and .utc (aware datetime in UTC).

class EventDir (also a context manager; cleaned up at interpreter exit anyway)
  .path        directory (Path);  .events  the event file (Path)
  .flag        the busy-flag file beside it (events path with ".BSY" in place of
               its extension)
  .write(text, name=None)      rewrite the event file (or another file in the dir)
  .file(name)  Path of a file in the directory
  .cleanup()

class Program
  Program.start(argv, cwd=None, env=None, faketime=None, speed=None, tty=True,
                stdin=None, rows=24, cols=80, onlcr=False, ignore_signals=())
      Starts argv (argv[0] may be a Path). env entries are added to (value None:
      removed from) a clean copy of os.environ without LD_PRELOAD/FAKETIME/COMSPEC;
      TZ defaults to "UTC". faketime= start time string, speed= factor (see
      faketime_env). With tty=True the program gets a new session with the pty slave
      as controlling terminal and as stdin, stdout and stderr; onlcr=False turns
      off the slave's NL->CRLF mapping so the screen holds exactly the bytes the
      program wrote. With tty=False stdin is `stdin` (default /dev/null) and
      stdout+stderr go to a pipe that is collected the same way.
      ignore_signals: signal numbers the program starts with ignored (as nohup,
      or a shell for a background job, would start it).
  .pid, .argv
  .raw()             all output bytes so far.
  .text()            the same, decoded as latin-1 (one char per byte, so offsets of
                     raw() and text() agree).
  .mark()            current output length; pass as `since` to look only at later output.
  .since(mark)       text output after `mark`.
  .wait_for(pattern, timeout=30, since=0, flags=0)
                     Waits until regex `pattern` (str) matches text after `since`;
                     returns the re.Match (its offsets are relative to `since`;
                     `m.end_abs` is absolute). On time-out, or when the program
                     ends without a match, raises AssertionError with the screen.
                     Timeouts are multiplied by SLOW.
  .assert_absent(pattern, seconds, since=0)
                     Fails if `pattern` appears within `seconds` (real time).
  .send(data)        writes str (latin-1) or bytes to the terminal / stdin pipe.
  .type(text, delay=0.05)  sends one character at a time.
  .close_input()     ends the stdin pipe of a tty=False run started with
                     stdin=subprocess.PIPE (the program sees end of input).
  .key(name)         sends KEYS[name].
  .alt(letter)       sends ESC and the letter in one write (a terminal's ALT key).
  .event_prompt(typed=None)
                     ALT-E, waits for "\nEvent # to Execute: ", then types `typed`
                     (e.g. "2\r") when given; returns the mark taken before ALT-E.
  .signal(sig)       sends a signal to the program's process.
  .alive()           True while the program runs.  (The harness reaps the
                     program itself: wait on it with wait_exit, not .proc.)
  .wait_exit(timeout=30)   exit code (negative: killed by that signal); on time-out
                     raises AssertionError with the screen (the program is left
                     running; close() kills it).
  .tty_attrs()       termios.tcgetattr of the pty slave (tty runs only).
  .foreground()      the terminal's foreground process group (tty runs only).
  .stty()            output of `stty -g` run on the pty slave (tty runs only).
  .close()           kills the program if it still runs and releases the pty.
  Also a context manager (close on exit).
"""

import atexit
import collections
import datetime
import fcntl
import math
import os
import pathlib
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

SKIP = 77
BIN_DIR = pathlib.Path(
    os.environ.get("TEMPOLET_BIN_DIR")
    or (pathlib.Path(__file__).resolve().parent.parent.parent / "build")
)
SANITIZED = os.environ.get("TEMPOLET_SANITIZED", "0").strip().upper() in ("1", "ON", "TRUE", "YES")
SLOW = 4 if SANITIZED else 1
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"

KEYS = {
    "enter": b"\r",
    "backspace": b"\x7f",
    "esc": b"\x1b",
    "ctrl-c": b"\x03",
    "up": b"\x1b[A",
    "down": b"\x1b[B",
    "right": b"\x1b[C",
    "left": b"\x1b[D",
    "home": b"\x1b[H",
    "end": b"\x1b[F",
    "insert": b"\x1b[2~",
    "delete": b"\x1b[3~",
    "pgup": b"\x1b[5~",
    "pgdn": b"\x1b[6~",
    "f1": b"\x1bOP",
    "f2": b"\x1bOQ",
    "f3": b"\x1bOR",
    "f4": b"\x1bOS",
    "f5": b"\x1b[15~",
    "f6": b"\x1b[17~",
    "f7": b"\x1b[18~",
    "f8": b"\x1b[19~",
    "f9": b"\x1b[20~",
    "f10": b"\x1b[21~",
    "f11": b"\x1b[23~",
    "f12": b"\x1b[24~",
}

HELP = ("\nALT-E  Execute Specified Event Immediately\nALT-H  Show Help\n"
        "ALT-R  Reload Configuration\nALT-S  Show All Configured Events\nALT-X  Exit\n\n")
TIME = r"\d\d:\d\d:\d\d"

_CLEAN_ENV_DROP = ("LD_PRELOAD", "FAKETIME", "FAKETIME_DONT_RESET", "COMSPEC", "ASAN_OPTIONS")


def binary(name):
    return BIN_DIR / name


def have_faketime():
    return os.path.exists(FAKETIME_LIB)


def require(*programs, faketime=False):
    missing = [str(binary(p)) for p in programs if not os.access(binary(p), os.X_OK)]
    if missing:
        print("skipped: not built: " + ", ".join(missing))
        sys.exit(SKIP)
    if faketime and not have_faketime():
        print("skipped: libfaketime not installed (" + FAKETIME_LIB + ")")
        sys.exit(SKIP)


def _faketime(spec, speed):
    if speed and speed != 1:
        spec += " x%g" % speed
    return {
        "LD_PRELOAD": FAKETIME_LIB,
        "FAKETIME": spec,
        "FAKETIME_DONT_RESET": "1",
    }


def faketime_env(start, speed=None):
    return _faketime("@" + start, speed)


def faketime_offset_env(start, speed=None):
    # Rounded up, so that the clock never starts before `start`.
    return _faketime("%+d" % math.ceil(start - time.time()), speed)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def wait_until(predicate, timeout, interval=0.05):
    end = time.monotonic() + timeout * SLOW
    value = predicate()
    while not value and time.monotonic() < end:
        time.sleep(interval)
        value = predicate()
    return value


# libfaketime keeps one clock for a program and its children in a shared
# memory segment and semaphore named after the program's process id. A program
# that is killed, or that execs another, leaves them behind, and a later
# program that gets the same process id cannot make its own: its children then
# start the fake clock afresh and run behind it. With several suites at once
# the process ids come round fast. So every program clears the pair of its own
# id before it execs (no live process can own it); a program's pair goes when
# it has ended, while its id is still its own (before it is reaped), and pairs
# of processes that are gone are swept when the harness starts.
_SHM_DIR = "/dev/shm"
_FAKETIME_SEGMENT = re.compile(r"(?:sem\.)?faketime_(?:sem|shm)_(\d+)")


def _process_gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except OSError:
        pass
    return False


def remove_faketime_segments(pids=None):
    """Removes libfaketime's leftovers: those of `pids`, or of every process
    that no longer runs."""
    try:
        names = os.listdir(_SHM_DIR)
    except OSError:
        return
    for name in names:
        m = _FAKETIME_SEGMENT.fullmatch(name)
        if not m:
            continue
        pid = int(m.group(1))
        if (pid in pids) if pids is not None else _process_gone(pid):
            try:
                os.unlink(os.path.join(_SHM_DIR, name))
            except OSError:
                pass


def remove_own_faketime_segments():
    pid = os.getpid()
    for name in ("sem.faketime_sem_%d" % pid, "faketime_shm_%d" % pid):
        try:
            os.unlink(os.path.join(_SHM_DIR, name))
        except OSError:
            pass


remove_faketime_segments()

_dirs = []


def _cleanup_dirs():
    for d in _dirs:
        shutil.rmtree(d, ignore_errors=True)


atexit.register(_cleanup_dirs)


class EventDir:
    def __init__(self, text, name="events.cfg", encoding="latin-1"):
        self.path = scratch_dir()
        self.events = self.path / name
        self.encoding = encoding
        stem = name.rsplit(".", 1)[0] if "." in name else name
        self.flag = self.path / (stem + ".BSY")
        self.write(text)

    def file(self, name):
        return self.path / name

    def write(self, text, name=None):
        target = self.events if name is None else self.path / name
        data = text if isinstance(text, bytes) else text.encode(self.encoding)
        with open(target, "wb") as f:
            f.write(data)
        return target

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()


def make_event_dir(text, name="events.cfg", encoding="latin-1"):
    return EventDir(text, name, encoding)


def scratch_dir(prefix="tempolet-e2e-"):
    path = pathlib.Path(tempfile.mkdtemp(prefix=prefix))
    _dirs.append(path)
    return path


def _child_env(env, faketime, speed):
    e = {k: v for k, v in os.environ.items() if k not in _CLEAN_ENV_DROP}
    e.setdefault("TZ", "UTC")
    e.setdefault("TERM", "xterm")
    if SANITIZED:
        e["ASAN_OPTIONS"] = "verify_asan_link_order=0"
    if faketime:
        e.update(faketime_env(faketime, speed))
    for k, v in (env or {}).items():
        if v is None:
            e.pop(k, None)
        else:
            e[k] = str(v)
    return e


class _Match:
    """A re.Match wrapper that also knows its absolute end offset."""

    def __init__(self, match, base):
        self._m = match
        self.end_abs = base + match.end()
        self.start_abs = base + match.start()

    def __getattr__(self, name):
        return getattr(self._m, name)

    def __getitem__(self, i):
        return self._m[i]


class Program:
    def __init__(self):
        self._buf = bytearray()
        self._cond = threading.Condition()
        self._stop = False
        self._master = None
        self._slave = None
        self._pipe = None
        self._stdin_w = None
        self.proc = None

    @classmethod
    def start(cls, argv, cwd=None, env=None, faketime=None, speed=None, tty=True,
              stdin=None, rows=24, cols=80, onlcr=False, ignore_signals=()):
        self = cls()
        self.argv = [str(a) for a in argv]
        child_env = _child_env(env, faketime, speed)

        def ignore():
            remove_own_faketime_segments()
            for sig in ignore_signals:
                signal.signal(sig, signal.SIG_IGN)

        if tty:
            master, slave = os.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            attrs = termios.tcgetattr(slave)
            if onlcr:
                attrs[1] |= termios.ONLCR
            else:
                attrs[1] &= ~termios.ONLCR
            termios.tcsetattr(slave, termios.TCSANOW, attrs)
            self._master, self._slave = master, slave
            self.stty_before = self.stty()
            self.attrs_before = termios.tcgetattr(slave)

            def make_controlling():
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
                ignore()

            self.proc = subprocess.Popen(
                self.argv, cwd=cwd, env=child_env, stdin=slave, stdout=slave, stderr=slave,
                start_new_session=True, preexec_fn=make_controlling, close_fds=True)
            self._read_fd = master
        else:
            r, w = os.pipe()
            if stdin is None:
                stdin_arg = subprocess.DEVNULL
            elif stdin == subprocess.PIPE:
                stdin_arg = subprocess.PIPE
            else:
                stdin_arg = stdin
            self.proc = subprocess.Popen(
                self.argv, cwd=cwd, env=child_env, stdin=stdin_arg, stdout=w, stderr=w,
                start_new_session=True, close_fds=True, preexec_fn=ignore)
            os.close(w)
            self._pipe = r
            self._read_fd = r
            self._stdin_w = self.proc.stdin
        self.pid = self.proc.pid
        self._thread = threading.Thread(target=self._reader, daemon=True)
        self._thread.start()
        return self

    # -- output -----------------------------------------------------------
    def _reader(self):
        fd = self._read_fd
        while True:
            with self._cond:
                if self._stop:
                    return
            try:
                ready, _, _ = select.select([fd], [], [], 0.1)
            except (OSError, ValueError):
                return
            if not ready:
                continue
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if not data:
                if self._pipe is not None:
                    with self._cond:
                        self._cond.notify_all()
                    return
                time.sleep(0.05)
                continue
            with self._cond:
                self._buf.extend(data)
                self._cond.notify_all()

    def raw(self):
        with self._cond:
            return bytes(self._buf)

    def text(self):
        return self.raw().decode("latin-1")

    def mark(self):
        with self._cond:
            return len(self._buf)

    def since(self, mark):
        return self.text()[mark:]

    def _describe(self):
        state = "running" if self.alive() else "exited with %r" % self.proc.returncode
        return "program %s (%s); screen so far:\n%s" % (
            " ".join(self.argv), state, self.text())

    def wait_for(self, pattern, timeout=30, since=0, flags=0):
        rx = re.compile(pattern, flags)
        end = time.monotonic() + timeout * SLOW
        exited_at = None
        while True:
            with self._cond:
                text = bytes(self._buf[since:]).decode("latin-1")
            m = rx.search(text)
            if m:
                return _Match(m, since)
            now = time.monotonic()
            if not self.alive():
                # Give the reader a moment to collect the last output.
                if exited_at is None:
                    exited_at = now
                elif now - exited_at > 1.0:
                    raise AssertionError("pattern %r never appeared; %s" % (pattern, self._describe()))
            if now > end:
                raise AssertionError("pattern %r not seen within %gs; %s"
                                     % (pattern, timeout * SLOW, self._describe()))
            with self._cond:
                self._cond.wait(0.1)

    def assert_absent(self, pattern, seconds, since=0):
        rx = re.compile(pattern)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            m = rx.search(self.text()[since:])
            if m:
                raise AssertionError("unexpected %r; %s" % (m.group(0), self._describe()))
            time.sleep(0.05)

    # -- input ------------------------------------------------------------
    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        if self._master is not None:
            os.write(self._master, data)
        elif self._stdin_w is not None:
            self._stdin_w.write(data)
            self._stdin_w.flush()
        else:
            raise RuntimeError("program has no input to write to")

    def close_input(self):
        if self._stdin_w is not None:
            self._stdin_w.close()
            self._stdin_w = None

    def type(self, text, delay=0.05):
        for ch in text:
            self.send(ch)
            time.sleep(delay)

    def key(self, name):
        self.send(KEYS[name])

    def alt(self, letter):
        self.send(b"\x1b" + letter.encode("ascii"))

    def event_prompt(self, typed=None):
        mark = self.mark()
        self.alt("e")
        self.wait_for(re.escape("\nEvent # to Execute: "), since=mark)
        if typed is not None:
            self.type(typed)
        return mark

    def signal(self, sig):
        self.proc.send_signal(sig)

    # -- process ------------------------------------------------------------
    def _reap(self, timeout=0):
        """The exit code once the program has ended (waiting up to `timeout`
        seconds), else None. Its libfaketime pair is removed before it is
        reaped: until then no other process can have its id."""
        if self.proc.returncode is not None:
            return self.proc.returncode
        end = time.monotonic() + timeout
        while True:
            try:
                ended = os.waitid(os.P_PID, self.proc.pid,
                                  os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
                if ended:
                    remove_faketime_segments({self.proc.pid})
            except ChildProcessError:
                ended = True  # reaped elsewhere: its id may be another's now
            if ended:
                return self.proc.wait()
            if time.monotonic() >= end:
                return None
            time.sleep(0.02)

    def alive(self):
        return self._reap() is None

    def wait_exit(self, timeout=30):
        code = self._reap(timeout * SLOW)
        if code is None:
            raise AssertionError("program did not end within %gs; %s"
                                 % (timeout * SLOW, self._describe()))
        # Let the reader collect what the program wrote last.
        last = -1
        for _ in range(20):
            n = self.mark()
            if n == last:
                break
            last = n
            time.sleep(0.05)
        return code

    def tty_attrs(self):
        return termios.tcgetattr(self._slave)

    def foreground(self):
        return os.tcgetpgrp(self._master)

    def stty(self):
        return subprocess.run(["stty", "-g"], stdin=self._slave, capture_output=True,
                              text=True, check=True).stdout.strip()

    def close(self):
        if self.proc is not None and self._reap() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except OSError:
                pass
            try:
                self.proc.kill()
            except OSError:
                pass
            self._reap(float("inf"))
        with self._cond:
            self._stop = True
        if getattr(self, "_thread", None) is not None:
            self._thread.join(1)
        for fd in (self._master, self._slave, self._pipe):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        self._master = self._slave = self._pipe = None
        if self._stdin_w is not None:
            try:
                self._stdin_w.close()
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def logged(text):
    return TIME + " " + re.escape(text) + "\n"


def describe_line(name, rule, hhmm, command, flags=""):
    head = '"%s"%s ' % (name, " " * max(0, 20 - len(name))) + rule
    return head + " " * max(0, 38 - len(head)) + " %s %-15s " % (hhmm, command) + flags


READY = logged("Begin, Tempolet 1.03") + r"\n" + TIME + " Next: .*\n"


def start_tempolet(events, cwd=None, ready=True, args=None, **start_kw):
    path = events.events if isinstance(events, EventDir) else pathlib.Path(events)
    if cwd is None:
        cwd = path.parent
        arg = path.name
    else:
        arg = str(path)
    argv = [binary("tempolet")] + ([arg] if args is None else list(args))
    p = Program.start(argv, cwd=cwd, **start_kw)
    if ready:
        try:
            p.wait_for(READY)
        except AssertionError:
            p.close()
            raise
    return p


def run_check(args, tz="UTC", cwd=None, stdin=None, program=None, encoding="utf-8"):
    program = [str(a) for a in program] if program else [str(binary("tempolet-check"))]
    # Reports show an event file's bytes as they are; they need not be UTF-8.
    return subprocess.run(program + [str(a) for a in args], cwd=cwd,
                          env=_child_env({"TZ": tz}, None, None), input=stdin,
                          capture_output=True, encoding=encoding, errors="surrogateescape",
                          timeout=120 * SLOW)


CheckRow = collections.namedtuple(
    "CheckRow", "line date weekday hhmm offset number name due local utc")
_CHECK_ROW = re.compile(r'^(\d{4}-\d\d-\d\d) (\w{3}) (\d\d:\d\d) ([+-]\d{4}(?:\d\d)?)  #(\d+)  +'
                        r'"(.*)"(?:  late, due (\d\d:\d\d))?$', re.M)


def check_rows(output):
    rows = []
    for m in _CHECK_ROW.finditer(output):
        date, weekday, hhmm, offset, number, name, due = m.groups()
        local = datetime.datetime.strptime(date + " " + hhmm, "%Y-%m-%d %H:%M")
        aware = datetime.datetime.strptime(date + " " + hhmm + " " + offset, "%Y-%m-%d %H:%M %z")
        rows.append(CheckRow(m.group(0), date, weekday, hhmm, offset, int(number), name, due,
                             local, aware.astimezone(datetime.timezone.utc)))
    return rows


def main():
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # A subtest's skip leaves its case run.
    skipped = {test.id() for test, _ in result.skipped if not hasattr(test, "test_case")}
    sys.exit(SKIP if result.testsRun and len(skipped) == result.testsRun else 0)
