#!/usr/bin/env python3
"""Soak: two simulated days of the scheduler, reloaded every few minutes while
its event file is edited; a report, not a test (it is no part of the test
command: it takes about six minutes).

    python3 scripts/soak.py [--bin-dir build] [--speed 600] [--seed 27] [--keep]

The clock (libfaketime, sped up --speed times) runs from Saturday 2024-03-30
00:20 to Monday 2024-04-01 00:14 with TZ=Europe/Berlin, across the night the
clock goes from 02:00 to 03:00. Every command runs through tempolet-run
(BatchFile "tempolet-run --time-limit=150s", TEMPOLET_RUN_LOG set): most end
at once, some fail (exit 3), some hang until the time limit ends them. About
every five simulated minutes the file is edited and SIGUSR1 sent: events
inserted above others, lines moved a few places, comments and blanks added and
lines respaced (their events stay the same), a visitor event added and later
removed, and the time of an event moved. Now and then a save is caught half
written: the file is read cut after some line (or empty) and, right after, whole.

Due: an event's run on a date it matches is due when its moment lies after
the start and its line (name, rule, time, command, flags) is in the file that
was loaded last before that moment (the reloads' moments are read from the
log). The edits keep the moments of events they add far from the reload, and
remove or move an event only when none of its runs can be waiting then (its
moment is well ahead, or the events above it, which it waits for, ran well
before), so that this is exact. A half-written save takes lines away for a
moment whatever waits: the runs they had due still count, as the scheduler
keeps them for the whole file that follows.

It prints the due runs, the runs made (the log's " Executing" lines, each taken
for the earliest run of its event that is due by then and not yet made), the
lost and doubled runs, and the same counted exactly from tempolet-run's records,
each of which names its event and the moment its run was due (so a run lost on
one day cannot hide behind a run doubled on another, and a run made before its
moment shows as early); then the records (whole, marked cut, missing against
the runs made), the scheduler's resident memory and open descriptors over the
soak, and the reloads. Exit status 0 when nothing was lost, doubled or early by
either count, 1 otherwise.
"""

import argparse
import bisect
import datetime
import math
import os
import pathlib
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zoneinfo

FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
ZONE_NAME = "Europe/Berlin"
ZONE = zoneinfo.ZoneInfo(ZONE_NAME)
UTC = datetime.timezone.utc
START = datetime.datetime(2024, 3, 30, 0, 20, tzinfo=ZONE)
END = datetime.datetime(2024, 4, 1, 0, 14, tzinfo=ZONE)
DATES = [datetime.date(2024, 3, 30), datetime.date(2024, 3, 31)]
EDITS_END = datetime.datetime(2024, 3, 31, 23, 0, tzinfo=ZONE)
RELOAD_EVERY = 300  # simulated seconds, give or take a minute
TIME_LIMIT = "150s"
MINUTE = datetime.timedelta(minutes=1)
HOUR = datetime.timedelta(hours=1)

# Rules and the dates of the window each admits (Saturday 30th, Sunday 31st).
RULES = [
    ("All", lambda d: True),
    ("All", lambda d: True),
    ("All", lambda d: True),
    ("WeekEnd", lambda d: d.weekday() >= 5),
    ("Sun|Mon", lambda d: d.weekday() in (6, 0)),
    ("30|31", lambda d: d.day in (30, 31)),
    ("31-Mar", lambda d: d.month == 3 and d.day == 31),
    ("Week", lambda d: d.weekday() < 5),
]
MATCHES = dict(RULES)


def moment(date, minutes):
    """The instant of `minutes` past midnight on `date` in the zone: a time that
    exists twice is its first instance, one the clock skips is the end of the
    gap (the first instant whose local time lies past it)."""
    wall = datetime.datetime(date.year, date.month, date.day, minutes // 60, minutes % 60)
    first = wall.replace(tzinfo=ZONE, fold=0).astimezone(UTC)
    if first.astimezone(ZONE).replace(tzinfo=None) == wall:
        return first
    probe = (wall - datetime.timedelta(hours=3)).replace(tzinfo=UTC)
    while probe.astimezone(ZONE).replace(tzinfo=None) < wall:
        probe += MINUTE
    while (probe - datetime.timedelta(seconds=1)).astimezone(ZONE).replace(tzinfo=None) >= wall:
        probe -= datetime.timedelta(seconds=1)
    return probe


class Event:
    """One event line: its identity is what the scheduler compares."""

    def __init__(self, label, rule, minutes, mode):
        self.label, self.rule, self.minutes, self.mode = label, rule, minutes, mode
        self.spacing = 0  # how its line is written; not part of what it is
        self.comment = ""

    def identity(self):
        return (self.label, self.rule, self.minutes, self.mode)

    def line(self):
        gap = " " * (1 + self.spacing)
        text = '"%s"%s%s%s%02d:%02d%s"./job %s %s"' % (
            self.label, gap, self.rule, gap, self.minutes // 60, self.minutes % 60, gap,
            self.label, self.mode)
        return text + ("   ; " + self.comment if self.comment else "")

    def moments(self):
        return [moment(d, self.minutes) for d in DATES if MATCHES[self.rule](d)]

    def far_from(self, when, margin):
        return all(abs(m - when) >= margin for m in self.moments())


class EventFile:
    """The file as the script keeps it: events, comments and blanks, in file
    order. It stays nearly in time order (an event is taken only after those
    above it, so a line far out of order would hold back the others for hours):
    a line moves a few places, an inserted event goes above events of the last
    half hour, and the visitor and the mover go where their time puts them."""

    def __init__(self, rng, bin_dir):
        self.rng = rng
        self.batch = "%s/tempolet-run --time-limit=%s" % (bin_dir, TIME_LIMIT)
        self.items = []
        self.inserted = 0
        self.visitors = 0
        self.notes = 0
        # An event every three minutes, none near the start or before 00:20.
        for n, minutes in enumerate(range(27, 24 * 60, 3)):
            rule = rng.choice(RULES)[0]
            mode = "hang" if n % 13 == 5 else "fail" if n % 7 == 3 else "ok"
            self.items.append(Event("E%03d" % n, rule, minutes, mode))
        self.place(Event("Mover", "All", 11 * 60 + 7, "ok"))

    def events(self):
        return [item for item in self.items if isinstance(item, Event)]

    def text(self, items=None):
        lines = ["; soak", "LogFile sched.log", 'BatchFile "%s"' % self.batch]
        items = self.items if items is None else items
        lines += [item.line() if isinstance(item, Event) else item for item in items]
        return "\n".join(lines) + "\n"

    def cut(self):
        """A save caught half written: the file up to some line (the statements
        kept, so that the log stays where it is), maybe no event at all; and
        the events it holds."""
        items = self.items[:self.rng.randrange(len(self.items) + 1)]
        return self.text(items), [item for item in items if isinstance(item, Event)]

    def place(self, event):
        """Puts `event` above the first event of a later time."""
        later = [i for i, item in enumerate(self.items)
                 if isinstance(item, Event) and item.minutes > event.minutes]
        self.items.insert(later[0] if later else len(self.items), event)

    def may_drop(self, event, now):
        """Whether no run of `event` can wait at `now`: on each date its moment
        is still well ahead, or the events above it (which it waits for) ran
        well before."""
        margin = 45 * MINUTE
        above = self.events()[:self.events().index(event) + 1]
        for d in DATES:
            if not MATCHES[event.rule](d):
                continue
            held = max(moment(d, e.minutes) for e in above if MATCHES[e.rule](d))
            if moment(d, event.minutes) - margin <= now <= held + margin:
                return False
        return True

    # -- the edits; each gives what it did, or None when it does not fit now --
    def insert(self, now):
        minutes = local_minutes(now + self.rng.randint(12, 40) * MINUTE)
        self.inserted += 1
        event = Event("N%03d" % self.inserted, self.rng.choice(["All", "All", "WeekEnd"]),
                      minutes, self.rng.choice(["ok", "ok", "fail"]))
        if minutes < 25 or not event.far_from(now, 10 * MINUTE):
            return None
        # Above events that have just run, as an event put in at the top of a block would be.
        recent = [i for i, item in enumerate(self.items) if isinstance(item, Event)
                  and 0 <= local_minutes(now) - item.minutes <= 30]
        at = self.rng.choice(recent) if recent else self.rng.randrange(len(self.items) + 1)
        self.items.insert(at, event)
        return "insert %s at %02d:%02d" % (event.label, minutes // 60, minutes % 60)

    def move(self, now):
        at = self.rng.choice([i for i, item in enumerate(self.items)
                              if isinstance(item, Event) and item.label.startswith("E")])
        to = max(0, min(len(self.items) - 1, at + self.rng.choice([-3, -2, -1, 1, 2, 3])))
        item = self.items.pop(at)
        self.items.insert(to, item)
        return "move %s by %d" % (item.label, to - at)

    def note(self, now):
        self.notes += 1
        kind = self.rng.randrange(3)
        if kind == 0:
            self.items.insert(self.rng.randrange(len(self.items) + 1),
                              "; note %d" % self.notes if self.notes % 2 else "")
            return "comment or blank line"
        event = self.rng.choice(self.events())
        if kind == 1:
            event.spacing = (event.spacing + 1) % 3
            return "respace %s" % event.label
        event.comment = "" if event.comment else "note %d" % self.notes
        return "comment behind %s" % event.label

    def visitor(self, now):
        visitors = [e for e in self.events() if e.label.startswith("V")]
        if visitors:
            if not self.may_drop(visitors[0], now):
                return None
            self.items.remove(visitors[0])
            return "remove %s" % visitors[0].label
        offset = self.rng.choice([-1, 1]) * self.rng.randint(60, 300) * MINUTE
        minutes = local_minutes(now + offset)
        event = Event("V%02d" % (self.visitors + 1), "All", minutes, "ok")
        if minutes < 25 or not event.far_from(now, 15 * MINUTE):
            return None
        self.visitors += 1
        self.place(event)
        return "add %s at %02d:%02d" % (event.label, minutes // 60, minutes % 60)

    def mover(self, now):
        old = next(e for e in self.events() if e.label == "Mover")
        offset = self.rng.choice([-1, 1]) * self.rng.randint(60, 200) * MINUTE
        new = Event("Mover", "All", local_minutes(now + offset), "ok")
        if new.minutes < 25 or not new.far_from(now, 15 * MINUTE) or not self.may_drop(old, now):
            return None
        self.items.remove(old)
        self.place(new)
        return "move Mover from %02d:%02d to %02d:%02d" % (
            old.minutes // 60, old.minutes % 60, new.minutes // 60, new.minutes % 60)

    def edit(self, now):
        kinds = [self.insert, self.move, self.move, self.note, self.note, self.visitor,
                 self.mover]
        done = []
        for _ in range(self.rng.randint(1, 3)):
            what = self.rng.choice(kinds)(now)
            if what:
                done.append(what)
        return done


def local_minutes(when):
    local = when.astimezone(ZONE)
    return local.hour * 60 + local.minute


class Clock:
    """The simulated clock as the script reckons it from the real one."""

    def __init__(self, speed):
        self.speed = speed
        self.real_start = time.time()
        # The relative form: the "@" form would call mktime in the scheduler.
        self.offset = math.ceil(START.timestamp() - self.real_start)

    def env(self):
        return {"LD_PRELOAD": FAKETIME_LIB, "FAKETIME": "%+d x%d" % (self.offset, self.speed),
                "FAKETIME_DONT_RESET": "1"}

    def now(self):
        fake = self.real_start + self.offset + (time.time() - self.real_start) * self.speed
        return datetime.datetime.fromtimestamp(fake, UTC)

    def sleep_until(self, when):
        ahead = (when - self.now()).total_seconds()
        if ahead > 0:
            time.sleep(ahead / self.speed)


MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
LOG_LINE = re.compile(r"^[ |!] (\d\d) (\w\w\w) (\d\d):(\d\d):(\d\d) TPLT (.*)$")


class Log:
    """The scheduler's log, read as it grows: (instant, message) pairs."""

    def __init__(self, path):
        self.path, self.offset, self.rest, self.lines = path, 0, b"", []

    def read(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return self.lines
        self.offset += len(data)
        chunks = (self.rest + data).split(b"\r\n")
        self.rest = chunks.pop()
        for chunk in chunks:
            m = LOG_LINE.match(chunk.decode("utf-8", "replace"))
            if m:
                day, month, hh, mm, ss, message = m.groups()
                wall = datetime.datetime(2024, MONTHS.index(month) + 1, int(day), int(hh),
                                         int(mm), int(ss))
                # The window holds no repeated hour: a wall time is one instant.
                self.lines.append((wall.replace(tzinfo=ZONE).astimezone(UTC), message))
        return self.lines


class Sampler(threading.Thread):
    """The scheduler's VmRSS (kB) and open descriptors, every second of real time."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.rss, self.fds, self.stop = pid, [], [], threading.Event()

    def run(self):
        while not self.stop.wait(1.0):
            try:
                with open("/proc/%d/status" % self.pid) as f:
                    status = f.read()
                self.rss.append(int(re.search(r"VmRSS:\s+(\d+)", status).group(1)))
                self.fds.append(len(os.listdir("/proc/%d/fd" % self.pid)))
            except (OSError, AttributeError):
                return


def count_records(path):
    """Records of tempolet-run in the file as it writes them now: (first lines,
    records marked as cut short)."""
    data = pathlib.Path(path).read_bytes() if os.path.exists(path) else b""
    first = re.compile(rb"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} \d{4}-\d\d-\d\dT\S+ "
                       rb"(?:exit=\d+|signal=\w+|time-limit=\S+) ")
    lines = data.split(b"\n")
    return (sum(1 for line in lines if first.match(line)),
            sum(1 for line in lines if line == b"  [the record above was cut short]"))


RECORD_EVENT = re.compile(rb"^\d{4}-\d\d-\d\dT(\d\d:\d\d:\d\d[+-]\d{4}) .* name=(\S+) .*"
                          rb"due=(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4})$")


def recorded_runs(path):
    """{label: [(due instant, start instant)]} of tempolet-run's records, read
    from the event and due moment that each record's first line names."""
    data = pathlib.Path(path).read_bytes() if os.path.exists(path) else b""
    runs = {}
    for line in data.split(b"\n"):
        m = RECORD_EVENT.match(line)
        if m:
            start = datetime.datetime.strptime(line[:24].decode(), "%Y-%m-%dT%H:%M:%S%z")
            due = datetime.datetime.strptime(m.group(3).decode(), "%Y-%m-%dT%H:%M:%S%z")
            runs.setdefault(m.group(2).decode(), []).append((due, start))
    return runs


def match_records(due, recorded):
    """Each recorded run against the due runs of its event by its own due
    moment: (lost, doubled, early). A run recorded for a moment that was not
    due, or a second time for one, is doubled; one that began before its
    moment is early."""
    lost = doubled = early = 0
    for label in set(due) | set(recorded):
        waiting = [m.astimezone(UTC) for m in due.get(label, [])]
        for due_at, start in recorded.get(label, []):
            due_at = due_at.astimezone(UTC)
            if due_at in waiting:
                waiting.remove(due_at)
            else:
                doubled += 1
            early += 1 if start < due_at else 0
        lost += len(waiting)
    return lost, doubled, early


def due_runs(loads):
    """{label: [moments]} of the runs due: `loads` is the list of (instant,
    identities of the file then loaded), the start first."""
    times = [at for at, _ in loads]
    events = {}
    for _, loaded in loads:
        for identity, event in loaded.items():
            events.setdefault(identity, event)
    due = {}
    for identity, event in events.items():
        for m in event.moments():
            if not loads[0][0] < m <= END:
                continue
            in_effect = loads[bisect.bisect_left(times, m) - 1][1]  # loaded last before m
            if identity in in_effect:
                due.setdefault(event.label, []).append(m)
    return {label: sorted(ms) for label, ms in due.items()}


def match_runs(due, made):
    """Each run made, taken for the earliest due run of its event whose moment
    has come and that is not yet made: (lost, doubled); a run made before any
    due one of its event counts as doubled."""
    lost = doubled = 0
    for label in set(due) | set(made):
        waiting = list(due.get(label, []))
        for ran in sorted(made.get(label, [])):
            # Log stamps have whole seconds: a run in its due second is on time.
            ready = [m for m in waiting if m <= ran]
            if ready:
                waiting.remove(ready[0])
            else:
                doubled += 1
        lost += len(waiting)
    return lost, doubled


def soak(args):
    rng = random.Random(args.seed)
    bin_dir = pathlib.Path(args.bin_dir).resolve()
    work = pathlib.Path(tempfile.mkdtemp(prefix="tempolet-soak-"))
    job = work / "job"
    job.write_text('#!/bin/sh\ncase "$2" in fail) exit 3;; hang) exec sleep 3600;; esac\n')
    job.chmod(0o755)
    events = work / "events.cfg"
    efile = EventFile(rng, bin_dir)
    events.write_text(efile.text())
    clock = Clock(args.speed)
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "FAKETIME")}
    env.update(clock.env())
    env.update({"TZ": ZONE_NAME, "TEMPOLET_RUN_LOG": str(work / "runs.log")})
    log = Log(work / "sched.log")
    console = open(work / "console.txt", "wb")
    started = time.monotonic()
    p = subprocess.Popen([str(bin_dir / "tempolet"), "events.cfg"], cwd=work, env=env,
                         stdin=subprocess.DEVNULL, stdout=console, stderr=subprocess.STDOUT,
                         start_new_session=True)
    sampler = Sampler(p.pid)
    sampler.start()
    reloads_done = cuts = 0
    history = []
    try:
        wait_for(lambda: any(m.startswith("Begin") for _, m in log.read()), p, 30)
        begin = next(at for at, m in log.lines if m.startswith("Begin"))
        loads = [(begin, {e.identity(): e for e in efile.events()})]
        plan = START + RELOAD_EVERY * datetime.timedelta(seconds=1)
        def reload(text, held, done):
            nonlocal reloads_done
            events.write_text(text)
            p.send_signal(signal.SIGUSR1)
            reloads_done += 1
            wait_for(lambda: reloaded(log.read()) >= reloads_done, p, 60)
            at = [at for at, m in log.lines if m == "Reloading Cfg"][reloads_done - 1]
            loads.append((at, {e.identity(): e for e in held}))
            history.append((at, done))

        while plan < EDITS_END:
            clock.sleep_until(plan)
            done = efile.edit(plan)
            if rng.randrange(6) == 0:
                text, held = efile.cut()
                reload(text, held, ["half-written save, %d events" % len(held)])
                cuts += 1
            reload(efile.text(), efile.events(), done)
            plan = max(plan, clock.now()) + (RELOAD_EVERY + rng.randint(-60, 60)) * \
                datetime.timedelta(seconds=1)
        clock.sleep_until(END)
        p.send_signal(signal.SIGTERM)
        code = p.wait(60)
    finally:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGKILL)  # its own session: the scheduler and its commands
            p.wait()
        sampler.stop.set()
        console.close()
    real = time.monotonic() - started
    log.read()
    made = {}
    for at, message in log.lines:
        m = re.match(r"Executing .* \./job (\S+) ", message)
        if m:
            made.setdefault(m.group(1), []).append(at)
    due = due_runs(loads)
    lost, doubled = match_runs(due, made)
    exact = match_records(due, recorded_runs(work / "runs.log"))
    records, cut = count_records(work / "runs.log")
    n_due = sum(len(v) for v in due.values())
    n_made = sum(len(v) for v in made.values())
    print("binaries %s, seed %d, x%d, %.0f s real, exit status %d" % (
        bin_dir, args.seed, args.speed, real, code))
    print("reloads %d (%d edits, %d of a half-written save), %d events in the file at the end"
          % (len(history), sum(len(d) for _, d in history), cuts, len(efile.events())))
    print("due %d, made %d, lost %d, doubled %d" % (n_due, n_made, lost, doubled))
    print("by the records' due moments: lost %d, doubled %d, early %d" % exact)
    print("records whole %d, records marked cut %d, records missing %d" % (
        records - cut, cut, n_made - records))
    if sampler.rss:
        print("VmRSS kB first %d, max %d, last %d; open descriptors first %d, max %d, last %d "
              "(%d samples)" % (sampler.rss[0], max(sampler.rss), sampler.rss[-1],
                                sampler.fds[0], max(sampler.fds), sampler.fds[-1],
                                len(sampler.rss)))
    if args.keep:
        print("kept in %s" % work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if lost == 0 and doubled == 0 and exact == (0, 0, 0) and code == 1 else 1


def reloaded(lines):
    """The reloads that the log shows done: a "Reloading Cfg", then a " Next:"."""
    count, open_reload = 0, False
    for _, message in lines:
        if message == "Reloading Cfg":
            open_reload = True
        elif message.startswith("Next: ") and open_reload:
            count, open_reload = count + 1, False
    return count


def wait_for(predicate, p, seconds):
    end = time.monotonic() + seconds
    while not predicate():
        if p.poll() is not None:
            raise SystemExit("the scheduler ended (status %d) before the soak did" % p.returncode)
        if time.monotonic() > end:
            raise SystemExit("the scheduler did not answer within %d s" % seconds)
        time.sleep(0.002)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin-dir", default=str(pathlib.Path(__file__).resolve().parent.parent
                                                 / "build"))
    parser.add_argument("--speed", type=int, default=600)
    parser.add_argument("--seed", type=int, default=27)
    parser.add_argument("--keep", action="store_true", help="keep the soak's directory")
    args = parser.parse_args()
    if not os.path.exists(FAKETIME_LIB):
        sys.exit("libfaketime is not installed (%s)" % FAKETIME_LIB)
    sys.exit(soak(args))


if __name__ == "__main__":
    main()
