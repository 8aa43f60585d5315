"""A path, a command word or an option value with control characters in it
reaches the terminal escaped in the programs' own messages, so that a name
chosen by someone else cannot clear the screen or set the window title."""

import re
import subprocess

import tempolet_e2e as t

t.require("tempolet", "tempolet-check", "tempolet-run")

CONTROLS = re.compile(rb"[\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]")
ODD = "d\x1b]0;T\x07\x1b[2J\u009b"  # ESC, BEL and a C1 CSI
SHOWN = "d\\033]0;T\\a\\033[2J\\302\\233"


def run(argv, env=None, cwd=None):
    r = subprocess.run([str(a) for a in argv], capture_output=True, cwd=cwd, timeout=60 * t.SLOW,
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


if __name__ == "__main__":
    t.main()
