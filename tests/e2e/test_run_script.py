#!/usr/bin/env python3
"""scripts/run.sh from another directory: the example runs in the top of the
source tree, where its relative paths start; an event file named on the command
line is taken from where the caller is."""

import os
import pathlib
import unittest

import tempolet_e2e as t

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
# run.sh builds in the tree's own build/; only the suite of that build runs it.
if t.BIN_DIR.resolve() != (ROOT / "build").resolve():
    print("skipped: run.sh uses %s, this suite %s" % (ROOT / "build", t.BIN_DIR))
    raise SystemExit(t.SKIP)
t.require("tempolet")

# For CTest (list_cases.py reads them): the script builds first, in the build
# directory of this suite, so one case at a time.
CASE_TIMEOUT = 600
CASE_LOCK = "scripts-run-sh-build"

RUN_SH = ROOT / "scripts/run.sh"


class RunScript(unittest.TestCase):
    def start(self, args, cwd):
        p = t.Program.start(["bash", RUN_SH] + args, cwd=cwd)
        p.wait_for(t.READY, timeout=300)
        return p

    def test_the_example_runs_in_the_source_tree_from_any_directory(self):
        log = ROOT / "tempolet-example.log"
        had_log = log.exists()
        try:
            with t.make_event_dir("") as elsewhere, self.start([], elsewhere.path) as p:
                self.assertEqual(pathlib.Path(os.readlink("/proc/%d/cwd" % p.pid)), ROOT)
                self.assertNotIn("Line ", p.text())
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
                self.assertEqual(list(elsewhere.path.iterdir()), [elsewhere.events])
            self.assertTrue(log.exists())
        finally:
            if not had_log:
                log.unlink(missing_ok=True)

    def test_an_event_file_given_is_taken_from_the_callers_directory(self):
        with t.make_event_dir('"Mine" All 23:59 "echo mine" V\n', name="mine.cfg") as d:
            with self.start(["mine.cfg"], d.path) as p:
                self.assertIn(t.describe_line("Mine", "All", "23:59", "echo mine", "V"), p.text())
                self.assertTrue(d.flag.exists())
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)


if __name__ == "__main__":
    t.main()
