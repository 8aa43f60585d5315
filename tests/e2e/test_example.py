#!/usr/bin/env python3
"""The shipped example event file loads cleanly and every one of its events runs."""

import pathlib
import re
import shutil
import unittest

import tempolet_e2e as t
from tempolet_e2e import TIME, logged

t.require("tempolet", faketime=True)

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent.parent / "examples"


class Example(unittest.TestCase):
    def test_loads_without_reports_and_every_event_runs_harmlessly(self):
        count = sum(1 for line in (EXAMPLES / "events.cfg").read_text().splitlines()
                    if line.lstrip().startswith('"'))
        with t.make_event_dir("") as d:
            shutil.copytree(EXAMPLES, d.file("examples"))
            env = {"USER": "someone", "HOME": "/home/someone"}
            with t.start_tempolet(d.file("examples/events.cfg"), cwd=d.path, env=env,
                                  faketime="2024-03-08 00:00:30") as p:
                self.assertNotIn("Line ", p.text())
                mark = p.mark()
                p.alt("s")
                if count >= 20:
                    p.wait_for("Press any key to continue\n\n", since=mark)
                    p.key("enter")
                p.wait_for(r"\n%3d .*\n\nDone\.\n" % count, since=mark)
                self.assertNotRegex(p.since(mark), r"\n%3d " % (count + 1))
                self.assertIn('"A "quoted" name"', p.since(mark))
                for n in range(1, count + 1):
                    mark = p.event_prompt("%d\r" % n)
                    p.wait_for(logged("Manually Activated Execution of Event %d" % n)
                               + TIME + r" Executing [\s\S]*?\n\n" + TIME + " Next: ",
                               since=mark)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
                self.assertNotRegex(p.text(), "not found|No such file|denied")
            out = t.read_bytes(d.file("tempolet-example.out")).decode().splitlines()
            self.assertEqual(len(out), count)
            self.assertIn("double quotes", out)
            self.assertIn("a; b", out)
            self.assertTrue(any(line.endswith(" hello from someone, home /home/someone")
                                for line in out), out)
            log = t.read_bytes(d.file("tempolet-example.log"))
            self.assertTrue(log.startswith(b"  08 Mar 00:00:3"))
            self.assertRegex(log.decode(), r"\A([ |] \d\d \w\w\w [\d:]{8} TPLT [^\r\n]*\r\n)+\Z")
            self.assertEqual(sorted(p.name for p in d.path.iterdir()), [
                "events.cfg", "examples", "tempolet-example.log", "tempolet-example.out"])


if __name__ == "__main__":
    t.main()
