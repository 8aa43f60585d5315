#!/usr/bin/env python3
"""The README as a newcomer meets it: its contents name every section and each of its links
leads somewhere, the lines its quick start gives to type make a run within the minute that
looks as shown, and its worked examples load cleanly and make no event wait for another."""

import os
import pathlib
import re
import subprocess
import unittest

import tempolet_e2e as t
from tempolet_e2e import TIME

t.require("tempolet", "tempolet-check")

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
DOCS = ("README.md", "HACKING.md")


def slug(heading):
    """The anchor a Markdown renderer (GitHub's rule) gives a heading."""
    return re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")


def headings(text):
    return [(len(m.group(1)), m.group(2))
            for m in re.finditer(r"^(#{1,6}) (.*)$", text, re.M)]


def section(text, title):
    """The text below the heading `title`, up to the next heading of its level or above."""
    m = re.search(r"^(#+) %s\n" % re.escape(title), text, re.M)
    end = re.compile(r"^#{1,%d} " % len(m.group(1)), re.M).search(text, m.end())
    return text[m.end():end.start() if end else len(text)]


def code_blocks(text):
    """Each indented block of `text`, as its lines without the indent."""
    return [[line[4:] for line in block.group(0).strip("\n").split("\n")]
            for block in re.finditer(r"(?:^(?:    .*)?\n)+", text, re.M)
            if block.group(0).strip()]


class Links(unittest.TestCase):
    def test_contents_list_every_section_and_every_link_leads_somewhere(self):
        readme = (ROOT / "README.md").read_text()
        anchors = [slug(title) for _, title in headings(readme)]
        self.assertEqual(sorted(a for a in anchors if anchors.count(a) > 1), [])
        listed = set(re.findall(r"\]\(#([^)]+)\)", section(readme, "Contents")))
        self.assertEqual([title for level, title in headings(readme)
                          if level == 2 and title != "Contents" and slug(title) not in listed], [])
        for name in DOCS:
            text = (ROOT / name).read_text()
            for target in re.findall(r"\]\(([^)\s]+)\)", text):
                with self.subTest(doc=name, link=target):
                    path, _, anchor = target.partition("#")
                    linked = (ROOT / path).read_text() if path else text
                    self.assertTrue(linked)
                    if anchor:
                        self.assertIn(anchor, [slug(h) for _, h in headings(linked)])


class QuickStart(unittest.TestCase):
    @unittest.skipUnless(t.have_faketime(), "libfaketime not installed")
    def test_the_lines_to_type_give_a_run_within_the_minute_as_shown(self):
        typed, shown = code_blocks(section((ROOT / "README.md").read_text(), "Quick start"))[:2]
        self.assertEqual(typed[-1], "tempolet try.cfg")
        home = t.scratch_dir()
        start = "2024-03-08 14:05:50"
        env = dict(os.environ, HOME=str(home), TZ="UTC", **t.faketime_env(start))
        subprocess.run(["bash", "-ec", "\n".join(typed[:-1])], env=env, check=True, timeout=60)
        with t.start_tempolet(home / "tempolet-try/try.cfg", faketime=start) as p:
            p.wait_for("Hello from Tempolet\n\n" + TIME + " Next: .*\n", timeout=30 * t.SLOW)
            p.alt("x")
            self.assertEqual(p.wait_exit(), 1)
            console = p.text()
        # The lines shown, at the times of this run: the event's minute is the one after start.
        expected = r"\n".join(re.escape(line).replace("14:05:33", TIME).replace("14:06:00", TIME)
                              for line in shown)
        self.assertRegex(console, expected)


class WorkedExamples(unittest.TestCase):
    def test_they_load_cleanly_and_none_waits_for_another(self):
        blocks = code_blocks(section((ROOT / "README.md").read_text(), "Worked examples"))
        with t.make_event_dir("\n".join(blocks[0]) + "\n") as d:
            r = t.run_check([d.events, "--from", "2024-01-01 00:00", "--next", "400"])
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        runs = t.check_rows(r.stdout)
        self.assertEqual(len(runs), 400)
        self.assertEqual([run.line for run in runs if run.due], [])
        self.assertEqual({run.name for run in runs}, {
            "Quarter", "Pay day", "Kick-off", "First Monday", "Standup", "Lie in", "Mondays & 15",
            "Leap day", "Month end", "Gym", 'Say "hi"', "Backup"})


if __name__ == "__main__":
    t.main()
