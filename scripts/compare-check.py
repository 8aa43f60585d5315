#!/usr/bin/env python3
"""scripts/compare-check.py OLD NEW [ROUNDS [SEED]]: runs two tempolet-check programs (OLD and
NEW, paths of the binaries) on the same random event files, from random starts (1970 to the
year 65534) in every zone the tests use, with the listing, the runs, JSON, a calendar, --strict
and the crontab export, and prints every case whose standard output, standard error or exit
status differs, with a diff. ROUNDS files (default 200), SEED for the random choices (default 1).
For a change that must leave what the programs say as it was."""
import difflib
import os
import random
import subprocess
import sys
import tempfile

old, new = sys.argv[1], sys.argv[2]
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 200
rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
ZONES = [None, "UTC", "UTC0", "Etc/UTC", "Europe/Berlin", "Europe/Dublin", "Europe/London",
         "America/New_York", "Pacific/Apia", "America/Santiago", "Pacific/Chatham",
         "Australia/Lord_Howe", "Africa/Casablanca", "Africa/Cairo", "Africa/Monrovia",
         "CET-1CEST,M3.5.0,M10.5.0/3", "JST-9", "EST5", "EST5EDT,M3.2.0,M11.1.0"]
WD = ["All", "Week", "WeekEnd", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"]
MO = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
COMMON = ["All", "29-Feb", "Tue,5-Feb", "31-Feb|Apr", "Fri,5", "Mon,1", "31", "1|15",
          "Sun|3,1|5-Mar|Dec", "Week-Jan|Jul", "WeekEnd,5-Feb", "31-Mar", "27-Oct", "Sun-Mar|Oct"]


def rule():
    if rng.random() < 0.4:
        return rng.choice(COMMON)
    items = []
    for _ in range(rng.randint(1, 3)):
        items.append(str(rng.randint(1, 31)) if rng.random() < 0.5 else rng.choice(WD))
    r = "|".join(items)
    if rng.random() < 0.3:
        r += "," + "|".join(str(rng.randint(1, 5)) for _ in range(rng.randint(1, 2)))
    if rng.random() < 0.4:
        r += "-" + "|".join(rng.choice(MO) for _ in range(rng.randint(1, 3)))
    return r


def time_of_day():
    if rng.random() < 0.3:  # near clock changes
        return "%02d:%02d" % (rng.choice([0, 1, 2, 3, 23]), rng.choice([0, 15, 30, 44, 45, 59]))
    return "%02d:%02d" % (rng.randint(0, 23), rng.randint(0, 59))


def event_file():
    lines = []
    if rng.random() < 0.3:
        lines.append("LogFile t.log")
    for n in range(rng.randint(1, 12)):
        if rng.random() < 0.05:
            lines.append('"bad %d" Monday 10:00 x' % n)
        lines.append('"E%d" %s %s "echo %d" V' % (n, rule(), time_of_day(), n))
    return "\n".join(lines) + "\n"


def start():
    y = rng.choice([1970, 1999, 2011, 2021, 2024, 2024, 2025, 2037, 2038, 2050, 2096, 2100, 2300,
                    9999, 65534])
    m = rng.choice([1, 2, 3, 3, 10, 10, 11, 12, rng.randint(1, 12)])
    d = rng.randint(1, 28)
    return "%04d-%02d-%02d %02d:%02d" % (y, m, d, rng.randint(0, 23), rng.randint(0, 59))


def run(program, args, tz):
    env = {k: v for k, v in os.environ.items() if k not in ("TZ", "LD_PRELOAD", "FAKETIME")}
    if tz is not None:
        env["TZ"] = tz
    r = subprocess.run([program] + args, capture_output=True, env=env)
    return r.returncode, r.stdout, r.stderr


diffs = cases = 0
with tempfile.TemporaryDirectory() as d:
    path = os.path.join(d, "events.cfg")
    for k in range(rounds):
        with open(path, "w") as f:
            f.write(event_file())
        s = start()
        tz = rng.choice(ZONES)
        variants = [["--from", s], ["--from", s, "--next", str(rng.randint(1, 60))],
                    ["--from", s, "--json", "--next", "20"],
                    ["--from", s, "--calendar", s[:7]], ["--from", s, "--next", "1500"],
                    ["--from", s, "--strict"], ["--export-crontab"]]
        for args in variants:
            cases += 1
            a, b = run(old, [path] + args, tz), run(new, [path] + args, tz)
            if a != b:
                diffs += 1
                print("=== DIFF tz=%s args=%s\n%s" % (tz, args, open(path).read()))
                for x, y, name in ((a[1], b[1], "stdout"), (a[2], b[2], "stderr")):
                    if x != y:
                        sys.stdout.writelines(difflib.unified_diff(
                            x.decode("latin-1").splitlines(True), y.decode("latin-1").splitlines(True),
                            "old " + name, "new " + name))
                if a[0] != b[0]:
                    print("exit %d -> %d" % (a[0], b[0]))
print("%d cases, %d differ" % (cases, diffs))
