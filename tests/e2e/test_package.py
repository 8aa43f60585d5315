#!/usr/bin/env python3
"""The Debian package that `cpack -G DEB` builds: its contents, its dependencies,
its units naming /usr/bin, and lintian finding no error in it."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

import tempolet_e2e as t

t.require("tempolet", "tempolet-check", "tempolet-run")
CPACK = os.environ.get("TEMPOLET_CPACK") or shutil.which("cpack")
# Each case's cpack builds the preinstall target in the one build directory,
# whose checks of the build system's globs do not bear two runs at once.
CASE_LOCK = "build-directory-preinstall"
if t.SANITIZED or not CPACK or not shutil.which("dpkg-deb"):
    print("skipped: the package is built from the normal build, with cpack and dpkg-deb")
    raise SystemExit(t.SKIP)

PROGRAMS = ["tempolet", "tempolet-check", "tempolet-run"]
CONTENTS = sorted(
    ["usr/bin/" + p for p in PROGRAMS]
    + ["usr/share/man/man1/%s.1.gz" % p for p in PROGRAMS]
    + ["usr/share/man/man5/tempolet.cfg.5.gz"]
    + ["usr/share/doc/tempolet/" + f for f in (
        "README.md", "changelog.gz", "changelog.Debian.gz", "copyright",
        "examples/events.cfg", "examples/note.sh")]
    + ["usr/lib/systemd/system/tempolet@.service", "usr/lib/systemd/user/tempolet@.service"]
    + ["usr/share/bash-completion/completions/" + p for p in PROGRAMS]
    + ["usr/share/lintian/overrides/tempolet"])


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        out = t.scratch_dir("tempolet-package-")
        subprocess.run([CPACK, "-G", "DEB", "--config", str(t.BIN_DIR / "CPackConfig.cmake"),
                        "-B", str(out)], check=True, capture_output=True, timeout=600)
        debs = list(out.glob("tempolet_1.03-1_*.deb"))
        assert len(debs) == 1, list(out.iterdir())
        cls.deb = debs[0]

    def dpkg_deb(self, option, *after):
        return subprocess.run(["dpkg-deb", option, str(self.deb)] + list(after), check=True,
                              capture_output=True, text=True, timeout=120).stdout

    def test_contents_owners_and_modes(self):
        entries = [line.split(None, 5) for line in self.dpkg_deb("-c").splitlines()]
        files = sorted(e[5][2:] for e in entries if not e[0].startswith("d"))
        self.assertEqual(files, CONTENTS)
        for mode, owner, *_, name in entries:
            self.assertEqual(owner, "root/root", name)
            executable = name.startswith("./usr/bin/") or name.endswith("note.sh")
            expected = "drwxr-xr-x" if mode[0] == "d" else "-rwxr-xr-x" if executable else "-rw-r--r--"
            self.assertEqual(mode, expected, name)

    def test_fields_and_units(self):
        self.assertEqual(self.dpkg_deb("-f", "Package").strip(), "tempolet")
        self.assertEqual(self.dpkg_deb("-f", "Version").strip(), "1.03-1")
        depends = self.dpkg_deb("-f", "Depends")
        for library in ("libc6", "libstdc++6"):
            self.assertIn(library, depends)
        with tempfile.TemporaryDirectory() as root:
            self.dpkg_deb("-x", root)
            for kind in ("system", "user"):
                unit = pathlib.Path(root, "usr/lib/systemd", kind, "tempolet@.service").read_text()
                self.assertIn("\nExecStart=/usr/bin/tempolet %E/tempolet/%i.cfg\n", unit)
                self.assertIn("BatchFile /usr/bin/tempolet-run", unit)

    @unittest.skipUnless(shutil.which("lintian"), "lintian not installed")
    def test_lintian_reports_no_error(self):
        result = subprocess.run(["lintian", str(self.deb)], capture_output=True, text=True,
                                timeout=600)
        print(result.stdout, end="")
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])
        self.assertNotIn("E:", result.stderr)


if __name__ == "__main__":
    t.main()
