"""A path, a command word or an option value with control characters in it
reaches the terminal escaped in the programs' own messages, so that a name
chosen by someone else cannot clear the screen or set the window title; in a
record such a name stays text that grep reads, and --status still finds the
event's last run by it."""

import os
import re
import subprocess

import tempolet_e2e as t

t.require("tempolet", "tempolet-check", "tempolet-run")

CONTROLS = re.compile(rb"[\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]")
ODD = "d\x1b]0;T\x07\x1b[2J\u009b"  # ESC, BEL and a C1 CSI
SHOWN = "d\\033]0;T\\a\\033[2J\\302\\233"


def run(argv, env=None, cwd=None):
    r = subprocess.run([a if isinstance(a, bytes) else str(a) for a in argv], capture_output=True, cwd=cwd, timeout=60 * t.SLOW,
                       env={"PATH": "/usr/bin:/bin", "TZ": "UTC", **(env or {})})
    return r, r.stdout + r.stderr


class MessagesOfTempoletRun(t.unittest.TestCase):
    def test_words_values_and_the_record_path_are_escaped(self):
        own = t.scratch_dir()
        (own / ODD).write_text("a file, so no directory can be made below it")
        record = {"TEMPOLET_RUN_LOG": str(own / "runs.log")}
        cases = [
            ([t.binary("tempolet-run"), "no" + ODD + "cmd"], record,
             "tempolet-run: cannot run no%scmd: No such file or directory\n" % SHOWN),
            ([t.binary("tempolet-run"), "--time-limit=" + ODD, "true"], record,
             "tempolet-run: --time-limit: '%s' is not a time span" % SHOWN),
            ([t.binary("tempolet-run"), "true"], {"TEMPOLET_RUN_LOG": str(own / ODD / "r.log")},
             "tempolet-run: cannot write the record to %s/%s/r.log: " % (own, SHOWN)),
        ]
        for argv, env, message in cases:
            with self.subTest(argv=argv[1:]):
                r, output = run(argv, env)
                self.assertIsNone(CONTROLS.search(output), output)
                self.assertIn(message, r.stderr.decode(), r)


class MessagesOfTheOthers(t.unittest.TestCase):
    def test_the_path_is_escaped_and_the_words_unchanged(self):
        own = t.scratch_dir()
        (own / (ODD + ".BSY")).write_text('"A" All 12:00 a\n')  # its own busy flag
        r, output = run([t.binary("tempolet"), ODD + ".BSY"], cwd=own)
        self.assertEqual(r.returncode, 4, r)
        self.assertIsNone(CONTROLS.search(output), output)
        self.assertIn("\nTEMPOLET already running on %s.BSY\n" % SHOWN, r.stdout.decode())

        r, output = run([t.binary("tempolet-check"), ODD + ".cfg"], cwd=own)
        self.assertEqual(r.returncode, 2, r)
        self.assertIsNone(CONTROLS.search(output), output)
        self.assertEqual(r.stderr.decode(),
                         "tempolet-check: cannot open %s.cfg: No such file or directory\n" % SHOWN)


class ANameWithControlsInTheRecords(t.unittest.TestCase):
    def test_grep_reads_the_record_and_the_status_finds_the_last_run(self):
        name = "Bel\x07x\u009b"
        with t.make_event_dir(('"%s" All 12:00 "echo x" V\n' % name).encode()) as d:
            record = d.file("runs.log")
            env = {"TEMPOLET_RUN_LOG": str(record), "TEMPOLET_EVENT_NUMBER": "1",
                   "TEMPOLET_EVENT_NAME": name, "TEMPOLET_EVENT_FILE": os.path.realpath(d.events),
                   "TEMPOLET_EVENT_DUE": ""}  # as the scheduler gives a run by hand
            r, _ = run([t.binary("tempolet-run"), "echo", b"caf\xe9"], env)
            self.assertEqual(r.returncode, 0, r)
            grep = subprocess.run(["grep", "exit=", str(record)], capture_output=True,
                                  env={"LC_ALL": "C.UTF-8"})
            self.assertRegex(grep.stdout.decode(), r"^\S+ \S+ exit=0 echo \$'caf\\351' # event=1 "
                             r"name=\$'Bel\\ax\\302\\233' file=\S+ bytes=\d+\n$")
            r, output = run([t.binary("tempolet-check"), "--status", d.events, "--records", record])
            self.assertEqual(r.returncode, 0, r)
            self.assertIsNone(CONTROLS.search(output), output)
            row = re.split(r"  +", r.stdout.decode().splitlines()[-1])
            self.assertEqual(row[1], '"Bel\\ax\\302\\233"')
            self.assertEqual(row[-1], "exit=0, by hand")


if __name__ == "__main__":
    t.main()
