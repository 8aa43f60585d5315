#!/usr/bin/env python3
"""tempolet-check --export-systemd and --export-crontab, held against the other schedulers.

The proof of the timers is systemd's own calendar parser: every OnCalendar= line of an
exported timer goes through `systemd-analyze calendar`, and the merged elapses must be the
runs that `tempolet-check --next` gives for that event alone. What an exported service
hands to /bin/sh is read back from systemd's own unit loader (`systemd --test`). The
crontab lines are run as cron would run them: their time fields matched day by day, and
their commands, guards included, run through /bin/sh under a faked clock.
"""

import datetime
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

import fault_helpers as fh
import tempolet_e2e as t

t.require("tempolet-check")

ANALYZE = shutil.which("systemd-analyze")
SYSTEMD = next((p for p in ("/lib/systemd/systemd", "/usr/lib/systemd/systemd")
                if os.access(p, os.X_OK)), None)

# (name, date rule, time): every kind of rule, and rules that can never run.
RULES = [
    ("all", "All", "00:00"),
    ("week", "Week", "09:15"),
    ("weekend", "WeekEnd", "10:00"),
    ("list", "Mon|Wed|Fri", "18:30"),
    ("days", "1|15|31", "07:00"),
    ("both", "15|Mon", "12:00"),
    ("first", "Tue,1", "08:00"),
    ("second", "Wed,2", "08:00"),
    ("third", "Thu,3", "08:00"),
    ("fourth", "Sat,4", "08:00"),
    ("last", "Fri,5", "16:00"),
    ("mixed", "1|Mon|Fri,1|3|5-Jan|Mar", "07:05"),
    ("any day of weeks", "All,2|5", "06:00"),
    ("every week", "Sun,1|2|3|4|5", "23:59"),
    ("summer", "Week-Jun|Jul|Aug", "06:30"),
    ("leap day", "29-Feb", "12:00"),
    ("long months", "31-Feb|Apr|Dec", "08:00"),
    ("feb 30 or sat", "30|Sat-Feb", "09:00"),
]
NEVER = [("no day", "31-Apr|Jun", "10:00"), ("weeks only", "|,1", "10:00"),
         ("feb 30", "30-Feb", "10:00")]
BASES = ["2024-01-01 00:00", "2023-02-27 12:00", "2031-12-31 23:59", "2096-03-01 00:00"]
ITERATIONS = 40
# systemd's calendar gives no elapse past the end of 2199.
SYSTEMD_HORIZON = datetime.datetime(2200, 1, 1, tzinfo=datetime.timezone.utc)


def event_line(name, rule, hhmm, command=None):
    return '"%s" %s %s "%s" V\n' % (name, rule, hhmm, command or "echo " + name)


def predicted(event_text, base, count, tz="UTC"):
    """The UTC instants of the first `count` runs of the events in `event_text`."""
    with t.make_event_dir(event_text) as d:
        r = t.run_check([d.events, "--next", count, "--from", base], tz=tz)
    # 1 is an event that never runs; anything else is no listing at all.
    assert r.returncode in (0, 1), r
    return [row.utc for row in t.check_rows(r.stdout)], r.stdout


ELAPSE = re.compile(r"(?:Next elapse|Iter\. #\d+|\(in UTC\)): \w{3} "
                    r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) UTC$", re.M)


def systemd_elapses(values, base, tz="UTC"):
    """The merged UTC elapses of the OnCalendar= `values` after `base`, local time in `tz`."""
    r = subprocess.run([ANALYZE, "calendar", "--iterations", str(ITERATIONS), "--base-time",
                        base + ":00"] + values,
                       env=dict(os.environ, TZ=tz), capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r
    stamps = {datetime.datetime.strptime(s, "%Y-%m-%d %H:%M:%S").replace(
        tzinfo=datetime.timezone.utc) for s in ELAPSE.findall(r.stdout)}
    return sorted(stamps)[:ITERATIONS], r.stdout


def export_systemd(text, tz="UTC"):
    """Exports `text`; gives the directory and {event number: (timer path, service path)}, the
    events told apart by their names."""
    d = t.make_event_dir(text)
    out = d.path / "units"
    r = t.run_check([d.events, "--export-systemd", out], tz=tz)
    names = re.findall(r'^"([^"]*)"', text, re.M)
    units = {}
    for timer in out.glob("*.timer"):
        # Below the line that names the event file, the event's own line.
        name = re.match(r'# "([^"]*)"', timer.read_text().splitlines()[1]).group(1)
        units[names.index(name) + 1] = (timer, timer.with_suffix(".service"))
    return d, out, units, r


def on_calendar(timer):
    return re.findall(r"^OnCalendar=(.*)$", timer.read_text(), re.M)


@unittest.skipUnless(ANALYZE, "systemd-analyze not installed (Debian package systemd)")
class TimersMatchTheSchedule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = "".join(event_line(*rule) for rule in RULES + NEVER)
        cls.dir, cls.out, cls.units, cls.result = export_systemd(cls.text)

    def test_systemd_elapses_are_the_runs_of_each_event(self):
        self.assertEqual(self.result.returncode, 1, self.result)  # the rules that never run
        for number, (name, rule, hhmm) in enumerate(RULES, 1):
            values = on_calendar(self.units[number][0])
            for base in BASES:
                with self.subTest(rule=rule, base=base):
                    elapses, shown = systemd_elapses(values, base)
                    runs, listed = predicted(event_line(name, rule, hhmm), base, ITERATIONS)
                    self.assertTrue(elapses, shown)
                    self.assertEqual(elapses, [r for r in runs if r < SYSTEMD_HORIZON],
                                     "%s\n%s\n%s" % (values, shown, listed))

    def test_rules_that_never_run_are_reported_and_not_exported(self):
        out = self.result.stdout
        for number, (name, rule, hhmm) in enumerate(NEVER, len(RULES) + 1):
            with self.subTest(rule=rule):
                self.assertNotIn(number, self.units)
                self.assertIn('Line %d, event %d "%s" not exported: it never runs\n'
                              % (number, number, name), out)
                runs, listed = predicted(event_line(name, rule, hhmm), BASES[0], 1)
                self.assertEqual(runs, [], listed)
                self.assertIn("\n\nNo runs ahead.\n", listed)
        self.assertIn("Event never runs", self.result.stderr)

    def test_systemd_analyze_verify_accepts_every_unit(self):
        files = sorted(str(p) for p in self.out.glob("*.timer")) + \
            sorted(str(p) for p in self.out.glob("*.service"))
        runtime = t.scratch_dir()
        os.chmod(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime))
        for options in ([], ["--user"]):
            with self.subTest(manager=options or "system"):
                r = subprocess.run([ANALYZE] + options + ["verify"] + files, env=env,
                                   capture_output=True, text=True, timeout=120)
                self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))

    def test_a_clock_change_differs_only_where_the_readme_says(self):
        # Europe/Berlin skips 02:00-03:00 on 31 March 2024 and shows 02:00-03:00 twice on
        # 27 October 2024.
        text = event_line("night", "All", "02:30")
        d, out, units, r = export_systemd(text, tz="Europe/Berlin")
        values = on_calendar(units[1][0])
        for base, skipped in (("2024-03-30 12:00", "2024-03-31 01:00"),
                              ("2024-10-26 12:00", None)):
            with self.subTest(base=base):
                elapses, shown = systemd_elapses(values, base, tz="Europe/Berlin")
                runs, listed = predicted(text, base, ITERATIONS + 1, tz="Europe/Berlin")
                expected = [x for x in runs if x.strftime("%Y-%m-%d %H:%M") != skipped]
                self.assertEqual(len(expected), len(runs) - (1 if skipped else 0), listed)
                self.assertEqual(elapses, expected[:len(elapses)], shown + listed)
                self.assertEqual(len(elapses), ITERATIONS)
        self.assertIn("02:30 on the night the\n  clock goes from 02:00 to 03:00 is left out",
                      (out / "tempolet-events.README").read_text())


def dump_argv(quoted):
    """The argv of a "Command Line:" of systemd's unit dump, as bytes."""
    args, current, quoting, i = [], bytearray(), False, 0
    simple = {"a": 7, "b": 8, "f": 12, "n": 10, "r": 13, "t": 9, "v": 11}
    data = quoted.encode("latin-1")
    while i < len(data):
        c = chr(data[i])
        if c == "\\":
            n = chr(data[i + 1])
            if n in "01234567":
                current.append(int(data[i + 1:i + 4], 8))
                i += 4
                continue
            if n == "x":
                current.append(int(data[i + 2:i + 4], 16))
                i += 4
                continue
            current.append(simple[n] if n in simple else data[i + 1])
            i += 2
            continue
        if c == '"':
            quoting = not quoting
        elif c == " " and not quoting:
            args.append(bytes(current))
            current = bytearray()
        else:
            current.append(data[i])
        i += 1
    args.append(bytes(current))
    return args


def unit_dump(unit_dir, timer):
    """systemd's own load of the units in `unit_dir`, from the timer `timer` on, or None."""
    runtime = t.scratch_dir()
    command = []
    if os.geteuid() == 0:  # systemd --test refuses to run as root
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        os.chown(runtime, 65534, 65534)
        top = pathlib.Path(tempfile.gettempdir())
        for path in [p for p in unit_dir.parents if top in p.parents] + [unit_dir]:
            os.chmod(path, 0o755)
    env = dict(os.environ, HOME=str(runtime), XDG_RUNTIME_DIR=str(runtime),
               SYSTEMD_UNIT_PATH=str(unit_dir) + ":")
    r = subprocess.run(command + [SYSTEMD, "--test", "--user", "--unit=" + timer.name],
                       env=env, capture_output=True, timeout=120)
    return r.stdout.decode("latin-1") if r.returncode == 0 else None


def unit_section(dump, unit):
    m = re.search(r"^\t-> Unit %s:\n(.*?)(?=^\t-> Unit |\Z)" % re.escape(unit), dump,
                  re.M | re.S)
    return m.group(1) if m else ""


@unittest.skipUnless(SYSTEMD and shutil.which("setpriv"), "systemd not installed")
class ServicesRunTheSchedulersLine(unittest.TestCase):
    # In the file %% is one %, and "" inside quotes one double quote.
    VERBATIM = ('"Odd" All 07:05 "printf \'%%s|\' ""a b"" \'c$d\' \\e ""100%%"" ${HOME} '
                '`x` ; echo \xc3\xa9 \xe9\\" V\n')
    VERBATIM_LINE = 'printf \'%s|\' "a b" \'c$d\' \\e "100%" ${HOME} `x` ; echo \xc3\xa9 \xe9\\'
    BATCH = 'BatchFile /usr/local/bin/run-job\n"Plain" All 08:00 "nightly --level=5%%"\n'
    BATCH_LINE = "/usr/local/bin/run-job nightly --level=5%"

    # Directory names that systemd's specifiers, splitting, line joining or trimming must
    # leave alone.
    DIRECTORIES = ['my "jobs" \\ %n', "ends in \\", "ends in a blank "]

    def test_sh_receives_the_line_tempolet_would_run_in_the_event_files_directory(self):
        for name in self.DIRECTORIES:
            d = t.make_event_dir(self.VERBATIM + self.BATCH)
            home = d.path / name
            home.mkdir()
            shutil.move(str(d.events), str(home / "jobs.cfg"))
            units = home / "units"
            r = t.run_check([home / "jobs.cfg", "--export-systemd", units])
            self.assertEqual(r.returncode, 0, r)
            for unit, line in (("odd", self.VERBATIM_LINE), ("plain", self.BATCH_LINE)):
                with self.subTest(directory=name, line=line):
                    timer = units / ("tempolet-jobs-%s.timer" % unit)
                    dump = unit_dump(units, timer)
                    if dump is None:
                        self.skipTest("systemd --test cannot load units here")
                    section = unit_section(dump, timer.stem + ".service")
                    command = re.search(r"Command Line: (.*)$", section, re.M)
                    self.assertTrue(command, section)
                    # systemd turns $$ into $ when it starts the command.
                    self.assertEqual(dump_argv(command.group(1)), [
                        b"/bin/sh", b"-c", line.replace("$", "$$").encode("latin-1")])
                    self.assertIn("\tWorkingDirectory: %s\n" % home, section)
                    self.assertIn("\tType: oneshot\n", section)

    def test_systemd_gives_the_service_the_events_variables_as_the_scheduler_does(self):
        # In the file "" is one quote and %% one percent sign.
        names = ['Say ""hi"" 100%%', "back\\slash $HOME", " lead", "Bel\x07\x1b[1m"]
        text = "".join('"%s" All 07:00 "echo %d" V\n' % (name, n)
                       for n, name in enumerate(names, 1))
        d = t.make_event_dir(text)
        home = t.scratch_dir()
        units = d.path / "units"
        r = subprocess.run([str(t.binary("tempolet-check")), str(d.events), "--export-systemd",
                            str(units)],
                           env=t._child_env({"HOME": home, "XDG_STATE_HOME": None}, None, None),
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r)
        for number, name in enumerate(names, 1):
            name = name.replace('""', '"').replace("%%", "%")
            timer = next(p for p in units.glob("*.timer")
                         if ("echo %d" % number) in p.read_text())
            dump = unit_dump(units, timer)
            if dump is None:
                self.skipTest("systemd --test cannot load units here")
            section = unit_section(dump, timer.stem + ".service")
            given = dict(line.split("=", 1) for line in
                         re.findall(r"^\t+Environment: (.*)$", section, re.M))
            with self.subTest(name=name):
                self.assertEqual(given, {
                    "TEMPOLET_EVENT_NAME": name, "TEMPOLET_EVENT_NUMBER": str(number),
                    "TEMPOLET_EVENT_FILE": os.path.realpath(d.events),
                    "TEMPOLET_RUN_LOG": str(home / ".local/state/tempolet/events.runs.log")})
        if ANALYZE:
            runtime = t.scratch_dir()
            os.chmod(runtime, 0o700)
            v = subprocess.run([ANALYZE, "--user", "verify"]
                               + sorted(str(p) for p in units.glob("*.service")),
                               env=dict(os.environ, XDG_RUNTIME_DIR=str(runtime)),
                               capture_output=True, text=True, timeout=120)
            self.assertEqual((v.returncode, v.stdout + v.stderr), (0, ""))

    @unittest.skipUnless(ANALYZE, "systemd-analyze not installed (Debian package systemd)")
    def test_systemd_analyze_verify_accepts_units_from_every_odd_directory(self):
        runtime = t.scratch_dir()
        os.chmod(runtime, 0o700)
        for name in self.DIRECTORIES:
            with self.subTest(directory=name):
                d = t.make_event_dir(self.BATCH)
                home = d.path / name
                home.mkdir()
                shutil.move(str(d.events), str(home / "jobs.cfg"))
                r = t.run_check([home / "jobs.cfg", "--export-systemd", home / "units"])
                self.assertEqual(r.returncode, 0, r)
                files = sorted(str(p) for p in (home / "units").glob("*.service"))
                v = subprocess.run([ANALYZE, "--user", "verify"] + files,
                                   env=dict(os.environ, XDG_RUNTIME_DIR=str(runtime)),
                                   capture_output=True, text=True, timeout=120)
                self.assertEqual((v.returncode, v.stdout + v.stderr), (0, ""))


class Readme(unittest.TestCase):
    def test_its_commands_name_a_directory_that_is_not_utf8_byte_for_byte(self):
        d = t.make_event_dir('"Backup" All 23:30 backup\n')
        units = os.path.join(os.fsencode(d.path), b"units-caf\xe9 it's")
        r = subprocess.run([bytes(t.binary("tempolet-check")), os.fsencode(d.events),
                            b"--export-systemd", units], capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r)
        readme = open(os.path.join(units, b"tempolet-events.README"), "rb").read()
        self.assertNotIn(b"\xe9", readme)  # the file itself is UTF-8
        words = re.findall(rb"^        (\S.*?)(?: \\)?$", readme, re.M)
        links = [w for w in words if w.endswith(b".service'") or w.endswith(b".timer'")]
        self.assertEqual(len(links), 2, readme)
        for word, suffix in zip(links, (b".service", b".timer")):
            shown = subprocess.run(["bash", "-c", b"printf %s " + word], capture_output=True,
                                   timeout=60).stdout
            self.assertEqual(shown, os.path.join(units, b"tempolet-events-backup" + suffix))
            self.assertTrue(os.path.exists(shown))


# A window with a leap February and one that is not.
WINDOW = (datetime.date(2023, 1, 1), datetime.date(2024, 12, 31))


def cron_values(field, low, high):
    """The values of a crontab time field, and whether it begins with *."""
    if field.startswith("*"):
        return set(range(low, high + 1)), True
    values = set()
    for part in field.split(","):
        first, _, last = part.partition("-")
        values |= set(range(int(first), int(last or first) + 1))
    return values, False


def cron_fires(fields, day):
    """Whether cron starts a line with these time fields on `day`: POSIX's rule, day of
    month or weekday when both are restricted, both when either is *."""
    days, days_star = cron_values(fields[2], 1, 31)
    months, _ = cron_values(fields[3], 1, 12)
    weekdays, weekdays_star = cron_values(fields[4], 0, 7)
    weekday = day.isoweekday() % 7
    if day.month not in months:
        return False
    if days_star or weekdays_star:
        return day.day in days and weekday in weekdays
    return day.day in days or weekday in weekdays


def cron_command(text, cron="debian"):
    """The command that Debian's cron or cronie hands to the shell: \\% is %, and for Debian's
    cron \\\\ is \\; cronie takes a backslash with the character after it, and drops it
    only before a %. Any other backslash stays, and a bare % would end the command."""
    escaped = "%" if cron == "cronie" else "%\\"
    command, i = "", 0
    while i < len(text):
        if text[i] == "\\" and text[i + 1:i + 2]:
            command += text[i + 1] if text[i + 1] in escaped else text[i:i + 2]
            i += 2
            continue
        assert text[i] != "%", text
        command += text[i]
        i += 1
    return command


def crontab_lines(text):
    """{event number: (line, comment)} of the --export-crontab output."""
    entries, comment = {}, None
    for line in text.splitlines():
        m = re.match(r"# Line \d+, event (\d+) ", line)
        if m:
            number, comment = int(m.group(1)), line
            entries[number] = (None, comment)
        elif line and not line.startswith("#") and not re.match(r"[A-Z_]+=", line):
            entries[number] = (line, comment)
    return entries


class CrontabLines(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = "".join(event_line(*rule) for rule in RULES + NEVER)
        d = t.make_event_dir(cls.text)  # the lines go there first
        cls.result = t.run_check([d.events, "--export-crontab=debian"])
        cls.entries = crontab_lines(cls.result.stdout)

    @unittest.skipUnless(t.have_faketime(), "libfaketime not installed")
    def test_cron_runs_each_line_on_the_dates_of_its_event(self):
        for number, (name, rule, hhmm) in enumerate(RULES, 1):
            with self.subTest(rule=rule):
                line, comment = self.entries[number]
                fields, command = line.split(" ", 5)[:5], line.split(" ", 5)[5]
                self.assertEqual("%02d:%02d" % (int(fields[1]), int(fields[0])), hhmm)
                command = cron_command(command)
                ran = [day for day in days(WINDOW) if cron_fires(fields, day)
                       and self.proceeds(command, day, hhmm)]
                start = WINDOW[0] - datetime.timedelta(days=1)
                runs, listed = predicted(event_line(name, rule, hhmm),
                                         start.strftime("%Y-%m-%d 23:59"), 800)
                expected = [r.date() for r in runs if WINDOW[0] <= r.date() <= WINDOW[1]]
                self.assertEqual(ran, expected, "%s\n%s" % (line, listed))

    def proceeds(self, command, day, hhmm):
        env = fh.clean_env(t.faketime_env(day.strftime("%Y-%m-%d ") + hhmm + ":00"))
        r = subprocess.run(["/bin/sh", "-c", command], env=env, capture_output=True, text=True,
                           timeout=60, preexec_fn=t.remove_own_faketime_segments)
        return r.stdout != ""

    def test_a_line_break_from_a_value_is_blamed_on_the_value(self):
        d = t.make_event_dir('"Odd" All 10:00 "echo %TPLT_BREAK%" V\n')
        r = subprocess.run([str(t.binary("tempolet-check")), str(d.events), "--export-crontab"],
                           env=fh.clean_env({"TPLT_BREAK": "a\rb"}), capture_output=True,
                           text=True, timeout=60)
        self.assertIn('# Line 1, event 1 "Odd": no line written: a %NAME% value puts a line '
                      "break in its command\n", r.stdout)

    def test_rules_that_never_run_get_a_comment_and_no_line(self):
        for number, (name, rule, hhmm) in enumerate(NEVER, len(RULES) + 1):
            with self.subTest(rule=rule):
                self.assertEqual(self.entries[number],
                                 (None, '# Line %d, event %d "%s": it never runs, no line '
                                  'written' % (number, number, name)))
        self.assertEqual(self.result.returncode, 1)

    def test_sh_receives_the_line_tempolet_would_run(self):
        text = (ServicesRunTheSchedulersLine.VERBATIM + ServicesRunTheSchedulersLine.BATCH
                + '"Stuck" All 09:00 "echo \\%%d" V\n"Even" All 09:30 "echo \\\\%%d" V\n')
        lines = ((1, ServicesRunTheSchedulersLine.VERBATIM_LINE),
                 (2, ServicesRunTheSchedulersLine.BATCH_LINE), (3, "echo \\%d"),
                 (4, "echo \\\\%d"))
        for cron in ("debian", "cronie"):
            with t.make_event_dir(text) as d:
                r = t.run_check([d.events, "--export-crontab=" + cron], encoding="latin-1")
                entries = crontab_lines(r.stdout)
            prefix = "cd %s || exit 1; " % shlex_quote(d.path)
            for number, line in lines[:2] + lines[3:] if cron == "cronie" else lines:
                with self.subTest(cron=cron, line=line):
                    self.assertEqual(cron_command(entries[number][0].split(" ", 5)[5], cron),
                                     prefix + line)
        # cronie has no spelling for a percent sign after an odd run of backslashes.
        self.assertEqual(entries[3], (None, '# Line 4, event 3 "Stuck": no line written: a % '
                                      "follows a backslash (an odd run of them), which cronie "
                                      "cannot pass on"))
        self.assertEqual((r.returncode, r.stderr),
                         (73, 'Line 4, event 3 "Stuck" not exported: a % follows a backslash '
                          "(an odd run of them), which cronie cannot pass on\n"))


def shlex_quote(path):
    return "'" + str(path).replace("'", "'\\''") + "'"


def days(window):
    day = window[0]
    while day <= window[1]:
        yield day
        day += datetime.timedelta(days=1)


if __name__ == "__main__":
    t.main()
