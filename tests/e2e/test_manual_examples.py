#!/usr/bin/env python3
"""The example event file of tempolet.cfg(5) loads cleanly and, listed in the
order of its times, never makes an event wait for one above it; every page is
dated as the release it describes."""

import pathlib
import re
import unittest

import tempolet_e2e as t

t.require("tempolet-check")

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
PAGE = ROOT / "man/tempolet.cfg.5"


def example_file():
    text = PAGE.read_text()
    example = text[text.index(".SH EXAMPLES"):]
    example = example[example.index(".EX\n") + 4:example.index(".EE\n")]
    return example.replace("\\-", "-")


class ManualExample(unittest.TestCase):
    def test_the_example_of_the_event_file_page_runs_nothing_late(self):
        with t.make_event_dir(example_file()) as d:
            r = t.run_check([d.events, "--from", "2024-01-01 00:00", "--next", "200"])
            self.assertEqual(r.returncode, 0, r)
            runs = [row.line for row in t.check_rows(r.stdout)]
        self.assertEqual(len(runs), 200)
        self.assertEqual([r for r in runs if "late" in r], [])
        self.assertEqual({re.search(r'"(.*)"', r).group(1) for r in runs},
                         {"Report", "Billing", "Leap day", "Daily", "Nightly backup"})


class Dates(unittest.TestCase):
    def test_every_page_names_the_version_and_date_of_the_last_release(self):
        release = re.search(r"^## (\S+) - (\d{4}-\d\d-\d\d)$",
                            (ROOT / "CHANGELOG.md").read_text(), re.M)
        version, date = release.groups()
        for page in sorted((ROOT / "man").glob("*.[15]")):
            with self.subTest(page=page.name):
                heading = re.search(r'^\.TH \S+ \d "([^"]*)" "Tempolet ([^"]*)"',
                                    page.read_text(), re.M)
                self.assertEqual(heading.groups(), (date, version))


if __name__ == "__main__":
    t.main()
