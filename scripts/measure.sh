#!/usr/bin/env bash
# Measures what Tempolet costs; a report, not a test (nothing here passes or fails).
# Builds a Release binary in build-release/, then reports:
#   1. the time from start to the first " Next:" line with a 10,000-event file;
#   2. the processor time used while idle (MEASURE_IDLE_SECONDS, default 60);
#   3. the delay between an event's moment and its " Executing" line, on the real
#      clock, with one event each minute for MEASURE_MINUTES (default 5) minutes;
#   4. the resident memory (VmRSS) while idle, with a small and a 10,000-event file.
# 2 and 3 run side by side, so the whole takes about MEASURE_MINUTES + 1 minutes.
#   scripts/measure.sh startup   only 1, with 1,000, 10,000, 100,000 and 1,000,000 events
#   scripts/measure.sh memory    only the peak memory (VmHWM) of tempolet with 1,000,000 events
#                                loaded, and of tempolet-check on the same file with its time
#   scripts/measure.sh export    only tempolet-check --export-systemd of 10,000 events: into an
#                                empty directory, again unchanged, and again with one event changed
#   scripts/measure.sh late      tempolet-check on 100,000 and 1,000,000 events out of time
#                                order (nearly every one runs late), its time and peak memory
#                                against the scheduler's; and 100,000 runs of a daily event
#                                with TZ=Europe/Berlin and with TZ unset
#   scripts/measure.sh status    only tempolet-check --status on a 100 MB record file: its time
#                                and peak memory (with GNU time) when every event ran lately,
#                                and when one never ran (the whole file is read)
#   scripts/measure.sh missed    only tempolet-check --missed on the log of a year (about 20 MB:
#                                an event every four minutes, a stop a week, a crash a month),
#                                whole, as JSON and for the last week, and --status on it: time
#                                and peak memory
#   scripts/measure.sh preview   only tempolet-check --next, per run listed: a daily event
#                                (1,000,000 runs) and a last Friday (Fri,5, 500,000 runs), with
#                                TZ unset and TZ=Europe/Berlin, against its floor, bench/
#                                preview_floor.cpp (one localtime_r, strftime and printf a run)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTEMPOLET_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target tempolet tempolet-check \
  tempolet-run >/dev/null

if [ "${1:-}" = preview ]; then
  "${CXX:-c++}" -O2 -std=c++20 -o "$build/preview_floor" "$root/bench/preview_floor.cpp"
fi

export TEMPOLET_BIN_DIR="${MEASURE_BIN_DIR:-$build}"  # MEASURE_BIN_DIR: other binaries
export MEASURE_FLOOR="$build/preview_floor"
export MEASURE_IDLE_SECONDS="${MEASURE_IDLE_SECONDS:-60}"
export MEASURE_MINUTES="${MEASURE_MINUTES:-5}"
exec python3 - "$root/tests/e2e" "${1:-all}" <<'PYTHON'
import datetime
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, sys.argv[1])
import fault_helpers as fh  # noqa: E402
import tempolet_e2e as t  # noqa: E402  (pseudo-terminal driver of the end-to-end tests)

TICK = os.sysconf("SC_CLK_TCK")
RULES = ["All", "Week", "WeekEnd", "Mon|Wed|Fri", "1|15", "Fri,5", "Week-Jan|Jul",
         "Tue,2|4", "Sun|3,1|5-Mar|Dec", "29-Feb"]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime


def status_kib(pid, field):
    """A memory figure of /proc/PID/status: VmRSS (resident now) or VmHWM (its peak)."""
    value = fh.proc_status(pid).get(field)
    return int(value.split()[0]) if value else -1


def big_file(count):
    lines = ['"Event %d" %s %02d:%02d "echo event %d" V\n'
             % (n, RULES[n % len(RULES)], (n * 7) % 24, (n * 13) % 60, n) for n in range(count)]
    return "".join(lines)


def startup(report, count=10000):
    d = t.make_event_dir(big_file(count))
    times = []
    for _ in range(5):
        began = time.monotonic()
        p = t.start_tempolet(d, ready=False)
        p.wait_for(r"Next: .*\n", timeout=120)
        times.append(time.monotonic() - began)
        rss = status_kib(p.pid, "VmRSS")
        p.alt("x")
        p.wait_exit()
        p.close()
    d.cleanup()
    report.append("start to first Next: line, {:,} events: median {:.1f} ms, max {:.1f} ms (5 runs)"
                  .format(count, 1000 * statistics.median(times), 1000 * max(times)))
    report.append("resident memory with {:,} events loaded: {} KiB".format(count, rss))


def scheduler_peak(d):
    """The scheduler's peak memory in KiB once it has loaded the event file of `d`."""
    p = t.start_tempolet(d, ready=False)
    p.wait_for(r"Next: .*\n", timeout=120)
    peak = status_kib(p.pid, "VmHWM")
    p.alt("x")
    p.wait_exit()
    p.close()
    return peak


def memory(report, count=1000000):
    # In the order of their times, so that no event waits for one above it: the checker then
    # has nothing to report, and what it holds is the file as read.
    lines = big_file(count).splitlines(keepends=True)
    d = t.make_event_dir("".join(sorted(lines, key=lambda line: line.split()[3])))
    scheduler = scheduler_peak(d)
    report.append("tempolet, {:,} events loaded: peak {:,} KiB".format(count, scheduler))
    for args in ([], ["--next", "1000"]):
        peaks, times = [], []
        for _ in range(3):
            began = time.monotonic()
            with open(os.devnull, "wb") as null:
                child = subprocess.Popen([str(t.binary("tempolet-check")), str(d.events)] + args,
                                         stdout=null, stderr=null)
                _, status, usage = os.wait4(child.pid, 0)  # the child's own peak, in KiB
                child.returncode = os.waitstatus_to_exitcode(status)
            if child.returncode != 0:
                # A report, or a failure, would be measured in place of the file as read.
                sys.exit("measure.sh: tempolet-check %s ended with exit status %d"
                         % (" ".join(["FILE"] + args), child.returncode))
            times.append(time.monotonic() - began)
            peaks.append(usage.ru_maxrss)
        report.append("tempolet-check {}: peak {:,} KiB ({:.2f} times tempolet's), "
                      "median {:.0f} ms (3 runs)".format(
                          " ".join(["FILE"] + args), max(peaks), max(peaks) / scheduler,
                          1000 * statistics.median(times)))
    d.cleanup()


def record_file(path, events, megabytes):
    """A record file of about `megabytes` MB: runs of the events in turn, each with a
    hundred lines of output, as tempolet-run writes them for `path`'s events."""
    output = "".join("  line %03d %s\n" % (n, "x" * 90) for n in range(100))
    records = []
    for k in range(events):
        records.append("2024-03-08T12:00:00+0000 2024-03-08T12:00:05+0000 exit=%d job %d"
                       " # event=%d name='Event %d' file=%s due=2024-03-08T12:00:00+0000\n"
                       % (k % 3, k, k + 1, k + 1, path) + output)
    block = "".join(records)
    with open(path + ".runs", "w") as f:
        for _ in range(megabytes * 1000000 // len(block) + 1):
            f.write(block)
    return path + ".runs"


def status(report, events=100, megabytes=100):
    lines = "".join('"Event %d" All 12:%02d "job %d"\n' % (n, n % 60, n)
                    for n in range(1, events + 1))
    d = t.make_event_dir(lines)
    path = os.path.realpath(d.events)
    records = record_file(path, events, megabytes)
    size = os.path.getsize(records)
    for label, text in (("every event ran lately", lines),
                        ("one event never ran", lines + '"Never ran" All 23:59 "idle"\n')):
        d.write(text)
        peaks, times = [], []
        for _ in range(5):
            # GNU time reports the program's own peak; the peak of a child of this
            # process would count the memory of Python that it was forked from.
            began = time.monotonic()
            child = subprocess.run(["/usr/bin/time", "-f", "%M", str(t.binary("tempolet-check")),
                                    "--status", path, "--records", records],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if child.returncode != 0:
                sys.exit("measure.sh: tempolet-check --status failed: " + child.stderr)
            times.append(time.monotonic() - began)
            peaks.append(int(child.stderr.split()[-1]))
        report.append("tempolet-check --status, {:,} events, {:.0f} MB of records, {}: median "
                      "{:.0f} ms (max {:.0f}), peak {:,} KiB (5 runs)".format(
                          events + (label != "every event ran lately"), size / 1e6, label,
                          1000 * statistics.median(times), 1000 * max(times), max(peaks)))
    d.cleanup()


def year_of_log(directory, now):
    """The event file and the log of a year up to `now` (UTC): an event every four
    minutes, a stop of two hours each week and a crash, six hours down, each month."""
    events = "".join('"E%03d" All %02d:%02d "true" V\n' % (n, n * 4 // 60, n * 4 % 60)
                     for n in range(360))
    log = os.path.join(directory, "year.log")
    d = t.make_event_dir("LogFile %s\n" % log + events)

    def line(when, message):
        return "  %s TPLT %s\r\n" % (time.strftime("%d %b %H:%M:%S", time.gmtime(when)),
                                      message)

    start = now - 365 * 86400
    start -= start % 240
    with open(log, "w", newline="") as f:
        f.write(line(start, "Begin, Tempolet 1.03"))
        when, week, month = start, start + 7 * 86400, start + 30 * 86400
        while when < now - 3600:
            if when >= week:  # a stop, two hours down
                f.write(line(when + 5, "End, Tempolet 1.03"))
                when += 7200
                f.write(line(when + 7, "Begin, Tempolet 1.03"))
                week += 7 * 86400
            elif when >= month:  # a crash, six hours down
                when += 6 * 3600
                f.write(line(when + 9, "Begin, Tempolet 1.03"))
                month += 30 * 86400
            n = when % 86400 // 240
            f.write(line(when, "Executing true"))
            f.write(line(when, 'Next: "E%03d"                All                    %02d:%02d true'
                         "            V" % ((n + 1) % 360, (n + 1) * 4 // 60 % 24,
                                            (n + 1) * 4 % 60)))
            when += 240
        f.write(line(when, "End, Tempolet 1.03"))
    os.utime(log, (when, when))
    return d, log


def missed(report):
    check = str(t.binary("tempolet-check"))
    directory = tempfile.mkdtemp(prefix="tempolet-measure-")
    d, log = year_of_log(directory, int(time.time()))
    week = time.strftime("%Y-%m-%d %H:%M", time.gmtime(time.time() - 7 * 86400))
    env = dict(os.environ, TZ="UTC")
    runs = subprocess.run([check, str(d.events), "--missed"], env=env, capture_output=True,
                          text=True, check=True).stdout
    report.append("a log of a year: {:.1f} MB, {:,} lines; {:,} times down, {:,} runs missed"
                  .format(os.path.getsize(log) / 1e6, sum(1 for _ in open(log, "rb")),
                          runs.count("\nDown from "), runs.count("\n") - 2 * runs.count(
                              "\nDown from ") - 1))
    for label, args in (("--missed", ["--missed"]), ("--missed --json", ["--missed", "--json"]),
                        ("--missed --since a week ago", ["--missed", "--since", week]),
                        ("--status", ["--status", "--records", os.devnull])):
        measured = [timed([check, str(d.events)] + args, env) for _ in range(5)]
        report.append("tempolet-check {} on it: median {:.0f} ms (max {:.0f}), peak {:,} KiB "
                      "(5 runs)".format(label, 1000 * statistics.median(s for s, _ in measured),
                                        1000 * max(s for s, _ in measured),
                                        max(kib for _, kib in measured)))
    d.cleanup()
    subprocess.run(["rm", "-rf", directory], check=True)


def idle(report):
    # One event, an hour away from now: nothing runs during the window.
    at = (datetime.datetime.now() + datetime.timedelta(hours=1)).strftime("%H:%M")
    d = t.make_event_dir('"Hourly" All %s "echo idle" V\n' % at)
    p = t.start_tempolet(d)
    time.sleep(2)
    before, began = cpu_seconds(p.pid), time.monotonic()
    time.sleep(int(os.environ["MEASURE_IDLE_SECONDS"]))
    used, span = cpu_seconds(p.pid) - before, time.monotonic() - began
    rss = status_kib(p.pid, "VmRSS")
    p.alt("x")
    p.wait_exit()
    p.close()
    report.append("processor time while idle: %.0f ms in %.0f s (%.3f %% of one core)"
                  % (1000 * used, span, 100 * used / span))
    report.append("resident memory while idle, one event: %d KiB" % rss)


def delays(report):
    minutes = int(os.environ["MEASURE_MINUTES"])
    now = datetime.datetime.now()
    first = 1 if now.second < 50 else 2  # leave time to start before the first moment
    now = now.replace(second=0, microsecond=0)
    moments = [now + datetime.timedelta(minutes=k) for k in range(first, first + minutes)]
    # Sorted by time of day, so that file order agrees with time order across midnight.
    lines = sorted('"M%d" All %s "true M%d" V\n' % (k, m.strftime("%H:%M"), k)
                   for k, m in enumerate(moments))
    d = t.make_event_dir("".join(lines))
    p = t.start_tempolet(d)
    got = []
    mark = 0
    for k, moment in enumerate(moments):
        m = p.wait_for(r"Executing true M%d\n" % k, since=mark, timeout=minutes * 60 + 120)
        got.append(time.time() - moment.timestamp())
        mark = m.end_abs
    p.alt("x")
    p.wait_exit()
    p.close()
    ms = [1000 * g for g in got]
    report.append("moment to Executing line, real clock, %d events a minute apart: "
                  "median %.0f ms, max %.0f ms (%s)"
                  % (len(ms), statistics.median(ms), max(ms), ", ".join("%.0f" % x for x in ms)))


def export(report, count=10000):
    d = t.make_event_dir(big_file(count))
    units = d.path / "units"
    argv = [str(t.binary("tempolet-check")), str(d.events), "--export-systemd", str(units)]

    def five_runs(prepare):
        times, wrote = [], 0
        for _ in range(5):
            prepare()
            began = time.monotonic()
            r = subprocess.run(argv, capture_output=True, text=True)
            times.append(time.monotonic() - began)
            if r.returncode != 0:
                sys.exit("measure.sh: the export ended with exit status %d" % r.returncode)
            wrote = r.stdout.count("\nWrote ") + r.stdout.startswith("Wrote ")
        return statistics.median(times), wrote

    def empty():
        subprocess.run(["rm", "-rf", str(units)], check=True)

    def touch_one():
        # The first event's time moves by a minute, back and forth; every other line stays.
        text = d.events.read_text()
        first = text.split("\n", 1)[0]
        d.events.write_text(text.replace(" 00:00 ", " 00:01 ", 1) if " 00:00 " in first
                            else text.replace(" 00:01 ", " 00:00 ", 1))

    for label, prepare in (("into an empty directory", empty), ("again, unchanged", lambda: None),
                           ("again, one event changed", touch_one)):
        median, wrote = five_runs(prepare)
        report.append("export of {:,} events {}: median {:.0f} ms, {:,} files written (5 runs)"
                      .format(count, label, 1000 * median, wrote))
    d.cleanup()


def timed(argv, env=None):
    """Wall seconds and peak resident KiB of argv alone (by /usr/bin/time), output dropped."""
    with tempfile.NamedTemporaryFile("r") as peak:
        began = time.monotonic()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return time.monotonic() - began, int(peak.read().split()[-1])


def late(report):
    check = str(t.binary("tempolet-check"))
    for count in (100000, 1000000):
        d = t.make_event_dir(big_file(count))
        scheduler = scheduler_peak(d)
        runs = [timed([check, str(d.events)], dict(os.environ, TZ="UTC")) for _ in range(3)]
        peak = max(kib for _, kib in runs)
        report.append("tempolet-check, {:,} events out of time order: median {:.2f} s, peak {:,} KiB "
                      "({:.2f} times tempolet's {:,} KiB; 3 runs)".format(
                          count, statistics.median(s for s, _ in runs), peak, peak / scheduler,
                          scheduler))
        d.cleanup()
    d = t.make_event_dir('"Daily" All 12:00 "true"\n')
    args = [check, str(d.events), "--from", "2025-01-01 00:00", "--next", "100000"]
    env = {k: v for k, v in os.environ.items() if k != "TZ"}
    berlin, unset = [], []
    for _ in range(7):  # in turn, so that a busy moment of the machine hits both
        berlin.append(timed(args, dict(env, TZ="Europe/Berlin"))[0])
        unset.append(timed(args, env)[0])
    report.append("tempolet-check --next 100000, a daily event: TZ=Europe/Berlin median {:.3f} s, "
                  "TZ unset {:.3f} s ({:.2f} times; 7 runs each)".format(
                      statistics.median(berlin), statistics.median(unset),
                      statistics.median(berlin) / statistics.median(unset)))
    d.cleanup()


def preview(report):
    check, floor = str(t.binary("tempolet-check")), os.environ["MEASURE_FLOOR"]
    env = {k: v for k, v in os.environ.items() if k != "TZ"}
    zones = (("TZ unset", env), ("TZ=Europe/Berlin", dict(env, TZ="Europe/Berlin")))
    for label, rule, count in (("a daily event", "All", 1000000),
                               ("a last Friday (Fri,5)", "Fri,5", 500000)):
        d = t.make_event_dir('"Daily" %s 12:00 "true"\n' % rule)
        args = [check, str(d.events), "--from", "2025-01-01 00:00", "--next", str(count)]
        for zone, zone_env in zones:
            runs, floors = [], []
            for _ in range(7):  # in turn, so that a busy moment of the machine hits both
                runs.append(timed(args, zone_env)[0])
                floors.append(timed([floor, str(count)], zone_env)[0])
            per_run, per_line = (1e9 * statistics.median(x) / count for x in (runs, floors))
            report.append("tempolet-check --next {:,}, {}, {}: {:.0f} ns a run; the floor {:.0f} ns "
                          "a line ({:.2f} times; 7 runs each)".format(
                              count, label, zone, per_run, per_line, per_run / per_line))
        d.cleanup()


report = []
print("measuring start-up ...", flush=True)
if sys.argv[2] == "export":
    export(report)
    jobs = []
elif sys.argv[2] == "startup":
    for count in (1000, 10000, 100000, 1000000):
        startup(report, count)
    jobs = []
elif sys.argv[2] == "memory":
    memory(report)
    jobs = []
elif sys.argv[2] == "late":
    late(report)
    jobs = []
elif sys.argv[2] == "status":
    status(report)
    jobs = []
elif sys.argv[2] == "missed":
    missed(report)
    jobs = []
elif sys.argv[2] == "preview":
    preview(report)
    jobs = []
else:
    startup(report)
    jobs = [threading.Thread(target=f, args=(report,)) for f in (idle, delays)]
    print("measuring idle cost and event delays (about %s minutes) ..."
          % (int(os.environ["MEASURE_MINUTES"]) + 1), flush=True)
for j in jobs:
    j.start()
for j in jobs:
    j.join()
print()
print("Tempolet costs (Release build, %s):" % datetime.datetime.now().strftime("%Y-%m-%d %H:%M"))
for line in report:
    print("  " + line)
PYTHON
