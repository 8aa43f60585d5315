#!/usr/bin/env python3
"""The Debian package that `cpack -G DEB` builds: its contents, its dependencies, its units
naming /usr/bin, its logrotate file, lintian finding nothing to warn of, and its maintainer
scripts as dpkg runs them.

No systemd runs as PID 1 here, so the scripts meet a running service manager only in a mount
namespace that has the directory systemd marks itself with (/run/systemd/system) and a user
manager's socket: there, stand-ins for systemctl and deb-systemd-invoke write down what the
scripts ask of the managers. What the scripts do to files, dpkg shows in a root of its own
(dpkg --root, the scripts told by DPKG_ROOT), its instances enabled by systemctl --root."""

import os
import pathlib
import shutil
import signal
import subprocess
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
    + ["usr/share/lintian/overrides/tempolet", "etc/logrotate.d/tempolet"])
SCRIPTS = ["postinst", "prerm", "postrm"]

_deb = []


def package():
    """The .deb, built once for every class."""
    if not _deb:
        out = t.scratch_dir("tempolet-package-")
        subprocess.run([CPACK, "-G", "DEB", "--config", str(t.BIN_DIR / "CPackConfig.cmake"),
                        "-B", str(out)], check=True, capture_output=True, timeout=600)
        debs = list(out.glob("tempolet_1.03-1_*.deb"))
        assert len(debs) == 1, list(out.iterdir())
        _deb.append(debs[0])
    return _deb[0]


def dpkg_deb(option, *after):
    return subprocess.run(["dpkg-deb", option, str(package())] + list(after), check=True,
                          capture_output=True, text=True, timeout=120).stdout


def extracted():
    """The package's files and its control files, unpacked: (files, control)."""
    root = t.scratch_dir("tempolet-package-files-")
    dpkg_deb("-x", str(root / "files"))
    dpkg_deb("-e", str(root / "control"))
    return root / "files", root / "control"


class DebianPackage(unittest.TestCase):
    def test_contents_owners_and_modes(self):
        entries = [line.split(None, 5) for line in dpkg_deb("-c").splitlines()]
        files = sorted(e[5][2:] for e in entries if not e[0].startswith("d"))
        self.assertEqual(files, CONTENTS)
        for mode, owner, *_, name in entries:
            self.assertEqual(owner, "root/root", name)
            executable = name.startswith("./usr/bin/") or name.endswith("note.sh")
            expected = "drwxr-xr-x" if mode[0] == "d" else "-rwxr-xr-x" if executable else "-rw-r--r--"
            self.assertEqual(mode, expected, name)

    def test_fields_units_scripts_and_conffiles(self):
        self.assertEqual(dpkg_deb("-f", "Package").strip(), "tempolet")
        self.assertEqual(dpkg_deb("-f", "Version").strip(), "1.03-1")
        depends = dpkg_deb("-f", "Depends")
        for library in ("libc6", "libstdc++6"):
            self.assertIn(library, depends)
        files, control = extracted()
        for kind in ("system", "user"):
            unit = (files / "usr/lib/systemd" / kind / "tempolet@.service").read_text()
            self.assertIn("\nExecStart=/usr/bin/tempolet %E/tempolet/%i.cfg\n", unit)
            self.assertIn("BatchFile /usr/bin/tempolet-run", unit)
        # Every file in /etc is a conffile: an upgrade keeps the administrator's edits.
        self.assertEqual((control / "conffiles").read_text(), "/etc/logrotate.d/tempolet\n")
        for script in SCRIPTS:
            path = control / script
            self.assertEqual(path.stat().st_mode & 0o777, 0o755, script)
            self.assertTrue(path.read_text().startswith("#!/bin/sh\n"), script)
            self.assertEqual(subprocess.run(["sh", "-n", str(path)]).returncode, 0, script)

    def test_the_installed_example_runs_from_a_copy_anywhere(self):
        files, _ = extracted()
        doc = files / "usr/share/doc/tempolet"
        example = (doc / "examples/events.cfg").read_text()
        self.assertIn("\nBatchFile /usr/share/doc/tempolet/examples/note.sh ", example)
        self.assertNotIn("scripts/run.sh", example)
        readme = (doc / "README.md").read_text()
        self.assertTrue(readme.startswith("> **As installed.**"), readme[:200])
        self.assertIn("installed in /usr/bin", readme.split("\n\n", 1)[0])

    @unittest.skipUnless(shutil.which("lintian"), "lintian not installed")
    def test_lintian_reports_no_error_nor_warning(self):
        result = subprocess.run(["lintian", str(package())], capture_output=True, text=True,
                                timeout=600)
        print(result.stdout, end="")
        found = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(found, [])
        self.assertNotIn("E:", result.stderr)


LOGROTATE = shutil.which("logrotate") or "/usr/sbin/logrotate"


@unittest.skipUnless(os.access(LOGROTATE, os.X_OK), "logrotate not installed")
class Logrotate(unittest.TestCase):
    def test_the_file_is_read_whole_by_logrotate(self):
        files, _ = extracted()
        state = t.scratch_dir() / "state"
        r = subprocess.run([LOGROTATE, "-d", "-s", str(state), str(files / "etc/logrotate.d/tempolet")],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("rotating pattern: /var/log/tempolet/*/*.log  weekly (8 rotations)",
                      r.stdout + r.stderr)
        self.assertNotIn("error", (r.stdout + r.stderr).lower())

    def test_plain_rotation_leaves_the_next_line_and_record_a_file_of_their_own(self):
        """Its rotation, forced, in a directory of an instance: tempolet's next log line and
        tempolet-run's next record go to new files, the old ones whole in .1."""
        files, _ = extracted()
        logs = t.scratch_dir("tempolet-logs-")
        instance = logs / "jobs"
        instance.mkdir()
        config = logs / "tempolet.logrotate"
        config.write_text((files / "etc/logrotate.d/tempolet").read_text().replace(
            "/var/log/tempolet", str(logs)))
        env = {"TEMPOLET_RUN_LOG": str(instance / "runs.log")}
        events = instance / "jobs.cfg"
        events.write_text("LogFile %s\nBatchFile %s\n\"Job\" All 12:00 \"echo ran\"\n"
                          % (instance / "tempolet.log", t.binary("tempolet-run")))

        def one_run():
            with t.start_tempolet(events, env=env, tty=False, faketime="2024-03-08 11:59:58") as p:
                p.wait_for(r"Executing [^\n]*\nran\n")
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait_exit(), 1)

        one_run()
        before = {name: (instance / name).read_bytes() for name in ("tempolet.log", "runs.log")}
        r = subprocess.run([LOGROTATE, "-f", "-s", str(logs / "state"), str(config)],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for name, text in before.items():
            self.assertEqual((instance / (name + ".1")).read_bytes(), text, name)
            self.assertFalse((instance / name).exists(), name)
        one_run()
        self.assertRegex((instance / "runs.log").read_text(), r"\A\S+ \S+ exit=0 echo ran # [^\n]*\n"
                                                               r"  ran\n\Z")
        self.assertIn(b" Begin, Tempolet 1.03\r\n", (instance / "tempolet.log").read_bytes())


def stand_ins(directory, log):
    """systemctl and deb-systemd-invoke that write their arguments to `log`, on a PATH."""
    directory.mkdir()
    for name in ("systemctl", "deb-systemd-invoke"):
        path = directory / name
        path.write_text('#!/bin/sh\necho "%s $*" >> "%s"\n' % (name, log))
        path.chmod(0o755)
    return str(directory) + ":" + os.environ["PATH"]


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("dpkg") and shutil.which("systemctl"),
                     "dpkg --root runs the scripts as root")
class InARootOfItsOwn(unittest.TestCase):
    """dpkg installs, removes and purges the package in a root of its own: the scripts touch
    nothing outside it and no service manager (DPKG_ROOT), and a purge disables the instances
    enabled there, removes the logs and the conffile, and keeps what is not the package's."""

    def dpkg(self, *args):
        r = subprocess.run(["dpkg", "--root", str(self.root), "--log=/dev/null",
                            "--force-script-chrootless", "--force-depends",
                            "--force-not-root", *args], env=self.env, capture_output=True,
                           text=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def systemctl(self, *args):
        return subprocess.run(["systemctl", "--root", str(self.root), *args],
                              capture_output=True, text=True, timeout=60)

    def links(self):
        return sorted(str(p.relative_to(self.root)) for p in (self.root / "etc/systemd").rglob("*")
                      if p.is_symlink())

    def setUp(self):
        self.root = t.scratch_dir("tempolet-root-")
        for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers",
                  "etc/systemd/system", "etc/systemd/user", "var/log"):
            (self.root / d).mkdir(parents=True)
        (self.root / "var/lib/dpkg/status").write_text("")
        self.calls = self.root.parent / (self.root.name + ".calls")
        self.env = dict(os.environ, PATH=stand_ins(self.root.parent / (self.root.name + ".bin"),
                                                   self.calls))

    def test_install_remove_and_purge(self):
        self.dpkg("--install", str(package()))
        self.assertTrue((self.root / "usr/bin/tempolet").exists())
        self.assertEqual(self.systemctl("enable", "tempolet@jobs.service").returncode, 0)
        self.assertEqual(self.systemctl("--global", "enable", "tempolet@mine.service").returncode, 0)
        self.assertEqual(self.systemctl("is-enabled", "tempolet@jobs.service").stdout, "enabled\n")
        # The administrator's own: a template of their own and a link to another unit.
        own = self.root / "etc/systemd/system/multi-user.target.wants"
        (own / "tempolet@own.service").symlink_to("/etc/systemd/system/tempolet@.service")
        (own / "other.service").symlink_to("/usr/lib/systemd/system/other.service")
        (self.root / "var/log/tempolet/jobs").mkdir(parents=True)
        (self.root / "var/log/tempolet/jobs/runs.log").write_text("a record\n")
        enabled = self.links()
        self.assertEqual(enabled, [
            "etc/systemd/system/multi-user.target.wants/other.service",
            "etc/systemd/system/multi-user.target.wants/tempolet@jobs.service",
            "etc/systemd/system/multi-user.target.wants/tempolet@own.service",
            "etc/systemd/user/default.target.wants/tempolet@mine.service"])

        # A removal keeps the configuration: the instances enabled, the conffile, the logs.
        self.dpkg("--remove", "tempolet")
        self.assertFalse((self.root / "usr/bin/tempolet").exists())
        self.assertFalse((self.root / "usr/lib/systemd/system/tempolet@.service").exists())
        self.assertEqual(self.links(), enabled)
        self.assertTrue((self.root / "etc/logrotate.d/tempolet").exists())
        self.assertTrue((self.root / "var/log/tempolet/jobs/runs.log").exists())

        self.dpkg("--purge", "tempolet")
        self.assertEqual(self.links(), [
            "etc/systemd/system/multi-user.target.wants/other.service",
            "etc/systemd/system/multi-user.target.wants/tempolet@own.service"])
        self.assertFalse((self.root / "etc/logrotate.d/tempolet").exists())
        self.assertFalse((self.root / "var/log/tempolet").exists())
        self.assertFalse(self.calls.exists(), "a service manager was asked: "
                         + (self.calls.read_text() if self.calls.exists() else ""))


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                     "the namespace of a running systemd needs root and unshare")
class WithSystemdRunning(unittest.TestCase):
    """The scripts as dpkg runs them on a machine whose init is systemd, with one user's
    manager running, in a mount namespace that also keeps /etc/systemd and /var/log its own."""

    # Makes the namespace, then runs each script with its arguments, a mark before each.
    SETUP = r"""
set -e
for d in /run/systemd /run/user /etc/systemd /var/log; do
    mkdir -p "$d"
    mount -t tmpfs -o mode=0755 tmpfs "$d"
done
[ "$RUNNING" = no ] || mkdir /run/systemd/system
mkdir -p /run/user/1000/systemd /run/user/1001 /etc/systemd/system/multi-user.target.wants \
    /var/log/tempolet/jobs
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
    /run/user/1000/systemd/private
ln -s /usr/lib/systemd/system/tempolet@.service \
    /etc/systemd/system/multi-user.target.wants/tempolet@jobs.service
set +e
while [ $# -gt 0 ]; do
    echo "-- $1 $2 $3" >> "$LOG"
    "$CONTROL/$1" $2 $3 || echo "failed: $1 $2 $3" >> "$LOG"
    shift 3
done
ls /etc/systemd/system/multi-user.target.wants /var/log >> "$LOG"
"""

    def run_scripts(self, steps, running=True):
        _, control = extracted()
        scratch = t.scratch_dir()
        log = scratch / "calls"
        env = dict(os.environ, PATH=stand_ins(scratch / "bin", log), LOG=str(log),
                   CONTROL=str(control), RUNNING="yes" if running else "no")
        env.pop("DPKG_ROOT", None)
        args = [word for step in steps for word in (step + ("", "", ""))[:3]]
        r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                            self.SETUP, "sh", *args], env=env, capture_output=True, text=True,
                           timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        return log.read_text().splitlines()

    RELOAD = ["systemctl --system daemon-reload", "systemctl --user --machine=1000@ daemon-reload"]

    def test_each_step_asks_the_managers_what_debhelper_would(self):
        calls = self.run_scripts([("postinst", "configure"), ("prerm", "upgrade", "1.03-1"),
                                  ("postinst", "configure", "1.03-1"), ("prerm", "remove"),
                                  ("postrm", "remove"), ("postrm", "purge")])
        self.assertEqual(calls, [
            "-- postinst configure "] + self.RELOAD + [
            "-- prerm upgrade 1.03-1",
            "-- postinst configure 1.03-1"] + self.RELOAD + [
            "-- prerm remove ",
            "deb-systemd-invoke stop tempolet@*.service",
            "deb-systemd-invoke --user stop tempolet@*.service",
            "-- postrm remove "] + self.RELOAD + [
            "-- postrm purge "] + self.RELOAD + [
            # What is left: no enabled instance, no log directory of the package.
            "/etc/systemd/system/multi-user.target.wants:", "", "/var/log:"])

    def test_without_systemd_running_nothing_is_asked_and_a_purge_still_disables(self):
        calls = self.run_scripts([("postinst", "configure"), ("prerm", "remove"),
                                  ("postrm", "remove"), ("postrm", "purge")], running=False)
        self.assertEqual(calls, ["-- postinst configure ", "-- prerm remove ",
                                 "-- postrm remove ", "-- postrm purge ",
                                 "/etc/systemd/system/multi-user.target.wants:", "", "/var/log:"])


if __name__ == "__main__":
    t.main()
