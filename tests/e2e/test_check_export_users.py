#!/usr/bin/env python3
"""tempolet-check --export-systemd where another user may plant files: two real users.

The test makes two users and removes them after: one plants links, FIFOs and files first,
the other (the victim) then exports, and the victim's files are compared byte for byte after.
None of these tests relies on fs.protected_symlinks, protected_regular or protected_fifos
(they pass with them on or off; this machine has them off).
"""

import atexit
import os
import pathlib
import pwd
import shutil
import stat
import subprocess
import unittest

import tempolet_e2e as t

t.require("tempolet-check")

TOOLS = ("useradd", "userdel", "setpriv")


def why_no_users():
    if os.geteuid() != 0:
        return "making two users needs root"
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    return "not installed: " + ", ".join(missing) if missing else None


WHY_NOT = why_no_users()
TAG = "%05d" % (os.getpid() % 100000)
PLANTER, VICTIM = "tpxp" + TAG, "tpxv" + TAG
ROOT = None  # the shared directory of the test, world-searchable


def make_user(name, home):
    subprocess.run(["useradd", "--no-create-home", "--home-dir", str(home), "--shell",
                    "/bin/sh", "--user-group", name], check=True, capture_output=True)
    atexit.register(subprocess.run, ["userdel", name], capture_output=True)
    entry = pwd.getpwnam(name)
    home.mkdir(mode=0o755)
    os.chown(home, entry.pw_uid, entry.pw_gid)
    return entry


def as_user(entry, argv, env=None):
    """`argv` run as the user `entry`, with its own groups."""
    extra = ["%s=%s" % kv for kv in (env or {}).items()]
    return ["setpriv", "--reuid=%d" % entry.pw_uid, "--regid=%d" % entry.pw_gid,
            "--init-groups", "env", "HOME=" + entry.pw_dir] + extra + [str(a) for a in argv]


def run_as(entry, argv, env=None):
    return subprocess.run(as_user(entry, argv, env), capture_output=True, text=True, timeout=60)


def python_as(entry, code):
    """Runs the Python `code` as the user; gives its exit status (0: it went through)."""
    return run_as(entry, ["python3", "-c", code]).returncode


def snapshot(directory):
    """What a directory holds as lstat sees it: name -> (kind, owner, mode, target or bytes)."""
    seen = {}
    for p in sorted(pathlib.Path(directory).iterdir()):
        s = p.lstat()
        if stat.S_ISLNK(s.st_mode):
            what = os.readlink(p)
        elif stat.S_ISREG(s.st_mode):
            what = p.read_bytes()
        else:
            what = None
        seen[p.name] = (stat.S_IFMT(s.st_mode), s.st_uid, stat.S_IMODE(s.st_mode), what)
    return seen


@unittest.skipIf(WHY_NOT, WHY_NOT)
class PlantedFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global ROOT
        ROOT = t.scratch_dir()
        os.chmod(ROOT, 0o755)
        cls.planter = make_user(PLANTER, ROOT / "planter")
        cls.victim = make_user(VICTIM, ROOT / "victim")
        cls.bashrc = pathlib.Path(cls.victim.pw_dir) / ".bashrc"
        cls.bashrc.write_text("echo the victim's own\n")
        os.chown(cls.bashrc, cls.victim.pw_uid, cls.victim.pw_gid)
        jobs = pathlib.Path(cls.victim.pw_dir) / "jobs"
        jobs.mkdir()
        cls.events = jobs / "jobs.cfg"
        cls.events.write_text('"Backup" All 23:30 "tar czf b.tgz ."\n'
                              '"Token" All 06:00 "curl -H %API_TOKEN% https://x" V\n')
        for path in (jobs, cls.events):
            os.chown(path, cls.victim.pw_uid, cls.victim.pw_gid)

    def directory(self, name, owner, mode, group=None):
        path = ROOT / name
        path.mkdir()
        os.chown(path, owner.pw_uid, group if group is not None else owner.pw_gid)
        os.chmod(path, mode)
        return path

    def plant(self, directory):
        """The planter's links to the victim's .bashrc at every name the export may take, and
        a FIFO, made before the victim exports."""
        code = ("import os\n"
                "for name in ['tempolet-jobs-backup.timer', 'tempolet-jobs-backup.service',"
                " 'tempolet-jobs.README', 'README', 'tempolet-jobs-1-backup.timer.tmp']:\n"
                "    os.symlink(%r, os.path.join(%r, name))\n"
                "os.mkfifo(os.path.join(%r, 'tempolet-jobs-token.timer'))\n"
                % (str(self.bashrc), str(directory), str(directory)))
        self.assertEqual(python_as(self.planter, code), 0)

    def export(self, directory, token="s3cret"):
        return run_as(self.victim, [t.binary("tempolet-check"), self.events, "--export-systemd",
                                    directory], {"API_TOKEN": token})

    def test_a_directory_another_user_may_change_is_refused_and_nothing_is_written(self):
        others = ("Cannot export into %s: other users may write there, and it is no sticky "
                  "directory of yours\n")
        belongs = ("Cannot export into %s: it belongs to another user, who could change the "
                   "units you link\n")
        private = self.directory("private", self.victim, 0o755)
        cases = [
            ("the planter's, open to all", self.planter, 0o777, None, belongs),
            ("the planter's, sticky", self.planter, 0o1777, None, belongs),
            ("root's, sticky as /tmp", pwd.getpwuid(0), 0o1777, None, others),
            ("the victim's, open to all", self.victim, 0o777, None, others),
            ("the victim's, the planter's group may write", self.victim, 0o775,
             self.planter.pw_gid, others),
        ]
        for number, (what, owner, mode, group, message) in enumerate(cases):
            with self.subTest(what):
                directory = self.directory("refused-%d" % number, owner, mode, group)
                self.plant(directory)
                before, bashrc = snapshot(directory), self.bashrc.read_bytes()
                r = self.export(directory)
                self.assertEqual((r.returncode, r.stdout, r.stderr),
                                 (73, "", message % directory))
                self.assertEqual(self.bashrc.read_bytes(), bashrc)
                self.assertEqual(snapshot(directory), before)
        # A link of the planter's that names the victim's own directory.
        link = ROOT / "planted-link"
        os.symlink(private, link)
        os.lchown(link, self.planter.pw_uid, self.planter.pw_gid)
        r = self.export(link)
        self.assertEqual((r.returncode, r.stderr), (73, belongs % link))
        self.assertEqual(os.listdir(private), [])

    def test_in_a_sticky_directory_of_the_victims_a_planted_name_is_refused_and_units_hold(self):
        directory = self.directory("sticky", self.victim, 0o1777)
        self.plant(directory)
        before, bashrc = snapshot(directory), self.bashrc.read_bytes()
        r = self.export(directory)
        self.assertEqual(r.returncode, 73, r)
        for name in ("tempolet-jobs-backup.service", "tempolet-jobs-backup.timer",
                     "tempolet-jobs-token.timer", "tempolet-jobs.README"):
            self.assertIn("Cannot export: %s/%s is in the way: it is no regular file of yours\n"
                          % (directory, name), r.stderr)
        self.assertEqual(self.bashrc.read_bytes(), bashrc)
        self.assertEqual(snapshot(directory), before)

        # Once the plants are gone the export goes through, and the planter can neither
        # replace, remove nor change a unit that the victim is told to link.
        self.assertEqual(python_as(self.planter, "import os\nfor n in os.listdir(%r): "
                                   "os.unlink(os.path.join(%r, n))"
                                   % (str(directory), str(directory))), 0)
        r = self.export(directory)
        self.assertEqual(r.returncode, 0, r)
        units = snapshot(directory)
        unit = str(directory / "tempolet-jobs-backup.service")
        mine = os.path.join(self.planter.pw_dir, "unit")
        for code in ("open(%r, 'w').close(); os.replace(%r, %r)" % (mine, mine, unit),
                     "os.unlink(%r)" % unit, "open(%r, 'a').write('ExecStartPost=/bin/evil')" % unit):
            with self.subTest(code):
                self.assertNotEqual(python_as(self.planter, "import os\n" + code), 0)
        self.assertEqual(snapshot(directory), units)
        self.assertEqual(self.bashrc.read_bytes(), bashrc)

    def test_a_unit_holding_a_value_is_the_victims_alone(self):
        directory = self.directory("modes", self.victim, 0o755)
        r = self.export(directory)
        self.assertEqual(r.returncode, 0, r)
        token = directory / "tempolet-jobs-token.service"
        self.assertIn("curl -H s3cret https://x", token.read_text())
        expected = {"tempolet-jobs-backup.timer": 0o644, "tempolet-jobs-backup.service": 0o644,
                    "tempolet-jobs-token.timer": 0o600, "tempolet-jobs-token.service": 0o600,
                    "tempolet-jobs.README": 0o644}
        self.assertEqual({name: entry[2] for name, entry in snapshot(directory).items()},
                         expected)
        reads = "open(%r).read()"
        self.assertNotEqual(python_as(self.planter, reads % str(token)), 0)
        self.assertEqual(python_as(self.planter, reads % str(directory /
                                                            "tempolet-jobs-backup.service")), 0)
        # An event file of the victim's alone makes every unit the victim's alone.
        os.chmod(self.events, 0o600)
        try:
            r = self.export(directory)
        finally:
            os.chmod(self.events, 0o644)
        self.assertEqual(r.returncode, 0, r)
        self.assertEqual({entry[2] for entry in snapshot(directory).values()}, {0o600})
        self.assertNotEqual(python_as(self.planter, reads % str(directory /
                                                               "tempolet-jobs-backup.service")), 0)


if __name__ == "__main__":
    t.main()
