#!/usr/bin/env python3
"""scripts/needs.sh, what the test command installs on a fresh machine: it waits
for another apt that holds its lock, shows and stops on a failing apt-get, and
installs the build tool that CMake's generator needs."""

import fcntl
import os
import pathlib
import shutil
import subprocess
import threading
import time
import unittest

import tempolet_e2e as t

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
NEEDS = ROOT / "scripts/needs.sh"
# What the script itself runs; everything else it looks for is missing here.
TOOLS = ("bash", "stat", "grep", "sleep", "cat", "date")

APT_GET = """#!/bin/bash
echo "$(date +%s.%N) $*" >> "$APT_LOG"
if [[ " $* " == *" update "* ]] && [ -n "$APT_UPDATE_FAILS" ]; then
  echo "E: The repository 'http://deb.example stable Release' does not have a Release file." >&2
  exit 100
fi
"""


class Needs(unittest.TestCase):
    def setUp(self):
        self.dir = t.scratch_dir("tempolet-needs-")
        self.bin = self.dir / "bin"
        self.bin.mkdir()
        for tool in TOOLS:
            os.symlink(shutil.which(tool), self.bin / tool)
        (self.bin / "apt-get").write_text(APT_GET)
        (self.bin / "id").write_text("#!/bin/bash\necho 0\n")  # as root
        for stub in ("apt-get", "id"):
            os.chmod(self.bin / stub, 0o755)
        self.lock = self.dir / "lock-frontend"
        self.lock.write_text("")
        self.log = self.dir / "apt.log"

    def install(self, generator=None, update_fails=False):
        env = {"PATH": str(self.bin), "APT_LOG": str(self.log), "TEMPOLET_APT_WAIT": "60"}
        if generator:
            env["CMAKE_GENERATOR"] = generator
        if update_fails:
            env["APT_UPDATE_FAILS"] = "1"
        script = ". %s\napt_locks=(%s)\ninstall_needs\n" % (NEEDS, self.lock)
        return subprocess.run([shutil.which("bash"), "-c", script], env=env, capture_output=True,
                              text=True, timeout=120)

    def calls(self):
        lines = self.log.read_text().splitlines() if self.log.exists() else []
        return [(float(line.split(" ", 1)[0]), line.split(" ", 1)[1]) for line in lines]

    def test_waits_for_the_apt_lock_then_installs_with_the_build_tool(self):
        held = open(self.lock, "a")
        fcntl.lockf(held, fcntl.LOCK_EX)
        released = []

        def release():
            time.sleep(2)
            released.append(time.time())
            held.close()

        threading.Thread(target=release).start()
        result = self.install()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Waiting for another apt or dpkg to finish", result.stdout)
        calls = self.calls()
        self.assertEqual([c.split()[0] for _, c in calls], ["-o", "-o"])
        self.assertTrue(calls[0][1].endswith(" update -qq"), calls)
        self.assertGreater(calls[0][0], released[0], "apt-get ran while the lock was held")
        self.assertIn(" make ", calls[1][1] + " ")

    def test_the_generator_names_the_build_tool(self):
        for generator, tool, other in ((None, "make", "ninja-build"),
                                       ("Ninja", "ninja-build", "make")):
            with self.subTest(generator=generator):
                self.log.unlink(missing_ok=True)
                self.assertEqual(self.install(generator).returncode, 0)
                words = self.calls()[1][1].split()
                self.assertIn(tool, words)
                self.assertNotIn(other, words)

    def test_a_failing_update_is_shown_and_stops_the_install(self):
        result = self.install(update_fails=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("does not have a Release file", result.stderr)
        self.assertIn("apt-get update failed", result.stderr)
        self.assertEqual(len(self.calls()), 1, "it installed after a failed update")


if __name__ == "__main__":
    t.main()
