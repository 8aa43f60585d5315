#!/usr/bin/env python3
"""tempolet-check --export-systemd again into the same directory, after the event file changed.

The directory must follow the file: names that an inserted event does not change, the units
of events that are gone removed, unchanged units not touched (their inode and time kept, so
that daemon-reload finds nothing new), the units of another event file never overwritten, and
no temporary left behind by an export that failed or was killed.
"""

import os
import re
import shutil
import subprocess
import unittest

import tempolet_e2e as t
import user_manager

t.require("tempolet-check")

STRACE = shutil.which("strace")

FIRST = ('"Backup" All 23:30 "tar czf b.tgz ."\n'
         '"Report" Mon 07:00 report\n'
         '"Mail" 1 06:00 mail\n')


def export(d, units, events=None):
    return t.run_check([events or d.events, "--export-systemd", units])


def stamps(directory):
    """{name: (inode, modification time in ns)} of every entry."""
    return {p.name: (p.stat().st_ino, p.stat().st_mtime_ns) for p in directory.iterdir()}


def contents(directory):
    return {p.name: p.read_bytes() for p in directory.iterdir()}


class ReExport(unittest.TestCase):
    def test_an_event_inserted_at_the_top_leaves_exactly_the_new_set_of_units(self):
        d = t.make_event_dir(FIRST)
        units = d.path / "units"
        self.assertEqual(export(d, units).returncode, 0)
        before = stamps(units)
        d.write('"Early" All 05:00 early\n' + FIRST)
        r = export(d, units)
        self.assertEqual(r.returncode, 0, r)
        self.assertEqual(sorted(os.listdir(units)), sorted(
            ["tempolet-events-%s.%s" % (name, kind) for name in
             ("early", "backup", "report", "mail") for kind in ("timer", "service")]
            + ["tempolet-events.README"]))
        after = stamps(units)
        # The timers stay; the services change, as each holds its event's number.
        for name, stamp in before.items():
            if name.endswith(".timer"):
                self.assertEqual(after[name], stamp, name)
        self.assertIn("Units of 4 events: 1 added, 3 changed, 0 removed, 0 unchanged.\n",
                      r.stdout)
        self.assertIn('\nEnvironment="TEMPOLET_EVENT_NUMBER=4"\n',
                      (units / "tempolet-events-mail.service").read_text())
        self.assertIn("    systemctl --user enable --now tempolet-events-early.timer\n", r.stdout)

        # One event changed and one gone: their units alone are touched, and the
        # service of the event below the one gone, which takes its number.
        d.write('"Early" All 05:00 early\n"Backup" All 23:45 "tar czf b.tgz ."\n'
                '"Mail" 1 06:00 mail\n')
        before = stamps(units)
        r = export(d, units)
        self.assertEqual(r.returncode, 0, r)
        after = stamps(units)
        self.assertNotIn("tempolet-events-report.timer", after)
        self.assertNotIn("tempolet-events-report.service", after)
        for unit in ("early.timer", "early.service", "mail.timer"):
            unit = "tempolet-events-" + unit
            self.assertEqual(after[unit], before[unit], unit)
        self.assertNotEqual(after["tempolet-events-backup.timer"],
                            before["tempolet-events-backup.timer"])
        self.assertIn("OnCalendar=*-*-* 23:45:00\n",
                      (units / "tempolet-events-backup.timer").read_text())
        self.assertTrue(r.stdout.endswith(
            "Units of 3 events: 0 added, 2 changed, 1 removed, 1 unchanged.\n"
            "For the service manager to follow:\n"
            "    systemctl --user stop 'tempolet-events-report.*'\n"
            "    systemctl --user disable \\\n"
            "        tempolet-events-report.service \\\n"
            "        tempolet-events-report.timer\n"
            "    systemctl --user daemon-reload\n"
            "    systemctl --user reset-failed 'tempolet-events-report.*'\n"), r.stdout)

    def test_an_unchanged_file_touches_no_file(self):
        d = t.make_event_dir(FIRST)
        units = d.path / "units"
        self.assertEqual(export(d, units).returncode, 0)
        before = stamps(units)
        r = export(d, units)
        self.assertEqual(r.returncode, 0, r)
        self.assertEqual(stamps(units), before)
        self.assertEqual(r.stdout, "Units of 3 events: 0 added, 0 changed, 0 removed, "
                                   "3 unchanged.\n")

    def test_event_files_of_one_stem_never_overwrite_each_others_units(self):
        d = t.make_event_dir(FIRST)
        units = d.path / "units"
        other = d.file("events.txt")
        other.write_text('"Backup" All 04:00 "other backup"\n')
        self.assertEqual(export(d, units).returncode, 0)
        kept = contents(units)
        r = export(d, units, other)
        self.assertEqual(r.returncode, 73, r)
        self.assertEqual(r.stdout, "")
        self.assertIn("Cannot export: %s/tempolet-events-backup.timer was written from %s; "
                      "give the event files names of their own, or export them into "
                      "directories of their own\n" % (units, d.events), r.stderr)
        self.assertEqual(contents(units), kept)

        # A file of another stem goes beside them, and each export keeps to its own.
        third = d.file("nightly.cfg")
        third.write_text('"Backup" All 02:00 nightly\n')
        self.assertEqual(export(d, units, third).returncode, 0)
        d.write('"Mail" 1 06:00 mail\n')
        self.assertEqual(export(d, units).returncode, 0)
        self.assertEqual(sorted(p for p in os.listdir(units) if "nightly" in p),
                         ["tempolet-nightly-backup.service", "tempolet-nightly-backup.timer",
                          "tempolet-nightly.README"])


def traced(args, fault):
    """tempolet-check `args` under strace with `fault` injected (strace -e inject=...)."""
    env = dict(os.environ)
    if t.SANITIZED:  # LeakSanitizer cannot work under ptrace
        env["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0"
    return subprocess.run([STRACE, "-f", "-o", os.devnull, "-e", "inject=" + fault,
                           t.binary("tempolet-check")] + [str(a) for a in args],
                          env=env, capture_output=True, text=True, timeout=120 * t.SLOW)


TEMPORARY = re.compile(r"^\.(.+)\.tmp[A-Za-z0-9]{6}$")


@unittest.skipUnless(STRACE, "strace not installed")
class Temporaries(unittest.TestCase):
    def test_a_failed_write_leaves_no_temporary(self):
        d = t.make_event_dir(FIRST)
        units = d.path / "units"
        r = traced([d.events, "--export-systemd", units], "fsync:error=EIO:when=3")
        self.assertEqual(r.returncode, 73, r)
        self.assertRegex(r.stderr, r"Cannot write %s/tempolet-events-\S+: Input/output error\n"
                         % re.escape(str(units)))
        self.assertEqual([p for p in os.listdir(units) if p.startswith(".")], [])

    def test_the_next_export_clears_what_a_killed_one_left(self):
        d = t.make_event_dir(FIRST)
        units = d.path / "units"
        # Killed right before its third rename: every file is written and synced, two of
        # them are in place.
        r = traced([d.events, "--export-systemd", units], "rename,renameat,renameat2:"
                   "signal=KILL:when=3")
        self.assertNotEqual(r.returncode, 0, r)
        left = [p for p in os.listdir(units) if TEMPORARY.match(p)]
        self.assertEqual(len(left), 3 * 2 + 1 - 2, os.listdir(units))
        # A temporary of another file's unit, though it looks alike, stays.
        stranger = units / ".tempolet-other-x.timer.tmpAb12Cd"
        stranger.write_text("")
        r = export(d, units)
        self.assertEqual(r.returncode, 0, r)
        self.assertEqual(sorted(p for p in os.listdir(units) if p.startswith(".")),
                         [stranger.name])
        self.assertEqual(len(os.listdir(units)), 3 * 2 + 1 + 1)


def printed_commands(out):
    """The systemctl commands an export printed, as a script."""
    return out.split("For the service manager to follow:\n", 1)[1] if "follow:" in out else ""


@unittest.skipIf(user_manager.unavailable(), user_manager.unavailable())
class UnderAServiceManager(unittest.TestCase):
    """The printed commands run by systemd's own user manager, as a script under `set -e`."""

    def test_the_commands_after_a_change_run_clean_and_leave_the_new_set_of_timers(self):
        renamed = FIRST.replace('"Report"', '"Reports"')
        # What may have happened between the exports: nothing; a daemon-reload (systemctl
        # asks for one when the files change); the units never installed at all.
        for before in ("", "systemctl --user daemon-reload", None):
            with self.subTest(before=before), user_manager.Manager() as manager:
                d = t.make_event_dir(FIRST)
                units = d.path / "units"
                r = export(d, units)
                if before is not None:
                    status, said = manager.shell("set -e\n" + printed_commands(r.stdout))
                    self.assertEqual(status, 0, said)
                d.write(renamed)
                r = export(d, units)
                self.assertEqual(r.returncode, 0, r)
                if before:
                    manager.shell(before)
                status, said = manager.shell("set -e\n" + printed_commands(r.stdout))
                self.assertEqual(status, 0, said)
                if before is None:
                    continue
                timers = manager.systemctl("list-units", "--all", "--plain", "--no-legend",
                                           "tempolet-*").stdout
                self.assertEqual(sorted(line.split()[:4] for line in timers.splitlines()
                                        if ".timer" in line), [
                    ["tempolet-events-%s.timer" % name, "loaded", "active", "waiting"]
                    for name in ("backup", "mail", "reports")], timers)
                self.assertEqual(manager.systemctl("--failed", "--plain", "--no-legend").stdout,
                                 "")
                self.assertFalse(any("report." in p.name for p in
                                     (manager.home / ".config/systemd/user").rglob("*")))


if __name__ == "__main__":
    t.main()
