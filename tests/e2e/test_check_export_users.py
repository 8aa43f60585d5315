#!/usr/bin/env python3
"""tempolet-check --export-systemd where another user may plant files: two real users.

The planter prepares links, FIFOs and files first; the victim then exports, and the victim's
files are compared byte for byte after. None of these tests relies on fs.protected_symlinks,
protected_regular or protected_fifos (see two_users.py).
"""

import os
import pathlib
import stat
import unittest

import tempolet_e2e as t
import two_users as u

t.require("tempolet-check")
u.require_two_users()

PYTHON = "/usr/bin/python3"
UNIT_NAMES = ["tempolet-jobs-backup.timer", "tempolet-jobs-backup.service",
              "tempolet-jobs.README", "README", "tempolet-jobs-1-backup.timer.tmp"]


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


def as_planter(code):
    """Runs the Python `code` as the planter; gives its exit status (0: it went through)."""
    return u.run_as(u.PLANTER, [PYTHON, "-c", "import os\n" + code]).returncode


def directory(owner, mode, group=None):
    path = u.shared_dir(mode, owner)
    if group is not None:
        os.chown(path, -1, group)
        os.chmod(path, mode)  # chown drops the sticky bit of a directory on some systems
    return path


class PlantedFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bashrc = u.make_file(u.VICTIM, u.VICTIM.home / ".bashrc", b"echo the victim's own\n")
        jobs = u.private_dir(u.VICTIM)
        cls.events = u.make_file(u.VICTIM, jobs / "jobs.cfg",
                                 b'"Backup" All 23:30 "tar czf b.tgz ."\n'
                                 b'"Token" All 06:00 "curl -H %API_TOKEN% https://x" V\n')

    def plant(self, where):
        """The planter's links to the victim's .bashrc at every name the export may take, and
        a FIFO, made before the victim exports."""
        for name in UNIT_NAMES:
            u.symlink(u.PLANTER, self.bashrc, where / name)
        self.assertEqual(as_planter("os.mkfifo(%r)" % str(where / "tempolet-jobs-token.timer")),
                         0)

    def export(self, where, events=None):
        r = u.run_as(u.VICTIM, ["tempolet-check", events or self.events, "--export-systemd",
                                where], env={"API_TOKEN": "s3cret"})
        return r.returncode, r.stdout.decode(), r.stderr.decode()

    def test_a_directory_another_user_may_change_is_refused_and_nothing_is_written(self):
        others = ("tempolet-check: Cannot export into %s: other users may write there, and it is no sticky "
                  "directory of yours\n")
        belongs = ("tempolet-check: Cannot export into %s: it belongs to another user, who could change the "
                   "units you link\n")
        cases = [
            ("the planter's, open to all", u.PLANTER, 0o777, None, belongs),
            ("the planter's, sticky", u.PLANTER, 0o1777, None, belongs),
            ("root's, sticky as /tmp", None, 0o1777, None, others),
            ("the victim's, open to all", u.VICTIM, 0o777, None, others),
            ("the victim's, the planter's group may write", u.VICTIM, 0o775, u.PLANTER.gid,
             others),
        ]
        for what, owner, mode, group, message in cases:
            with self.subTest(what):
                where = directory(owner, mode, group)
                self.plant(where)
                before, bashrc = snapshot(where), self.bashrc.read_bytes()
                self.assertEqual(self.export(where), (73, "", message % where))
                self.assertEqual(self.bashrc.read_bytes(), bashrc)
                self.assertEqual(snapshot(where), before)
        # A link of the planter's that names the victim's own directory.
        private = u.private_dir(u.VICTIM)
        link = u.symlink(u.PLANTER, private, directory(None, 0o755) / "units")
        self.assertEqual(self.export(link), (73, "", belongs % link))
        self.assertEqual(os.listdir(private), [])

    def test_a_directory_below_one_another_user_may_change_is_refused(self):
        belongs = ("tempolet-check: Cannot export into %s: %s, above it, belongs to another user, who could put "
                   "other units in its place\n")
        others = ("tempolet-check: Cannot export into %s: other users may write %s, above it, which is no "
                  "sticky directory: they could put other units in its place\n")
        cases = [
            ("the planter's, open to all", u.PLANTER, 0o777, belongs),
            ("the planter's, closed to others", u.PLANTER, 0o755, belongs),
            ("the planter's, sticky", u.PLANTER, 0o1777, belongs),
            ("root's, open to all", None, 0o777, others),
        ]
        for what, owner, mode, message in cases:
            with self.subTest(what):
                parent = directory(owner, mode)
                units = parent / "units"
                units.mkdir()
                os.chown(units, u.VICTIM.uid, u.VICTIM.gid)
                self.assertEqual(self.export(units), (73, "", message % (units, parent)))
                self.assertEqual(os.listdir(units), [])
                # Two levels up is as near as one.
                (units / "deep").mkdir()
                os.chown(units / "deep", u.VICTIM.uid, u.VICTIM.gid)
                self.assertEqual(self.export(units / "deep"),
                                 (73, "", message % (units / "deep", parent)))

        # Below a sticky directory of root's, as /tmp is, a directory of the victim's cannot
        # be moved away by the planter, and the export goes through.
        parent = directory(None, 0o1777)
        status, out, err = self.export(parent / "units")
        self.assertEqual(status, 0, err)
        self.assertIn("'%s/tempolet-jobs-backup.timer'" % (parent / "units"), out)
        moved = "os.rename(%r, %r)" % (str(parent / "units"), str(parent / "units.old"))
        self.assertNotEqual(as_planter(moved), 0)
        self.assertEqual(sorted(os.listdir(parent)), ["units"])

    def test_what_the_planter_put_at_the_name_of_a_temporary_stays(self):
        where = directory(u.VICTIM, 0o1777)
        planted = {".tempolet-jobs-backup.timer.tmpAb12Cd": "link",
                   ".tempolet-jobs.README.tmpAb12Cd": "fifo",
                   ".tempolet-jobs-backup.service.tmpAb12Cd": "file"}
        for name, kind in planted.items():
            path = where / name
            if kind == "link":
                u.symlink(u.PLANTER, self.bashrc, path)
            elif kind == "fifo":
                self.assertEqual(as_planter("os.mkfifo(%r)" % str(path)), 0)
            else:
                u.make_file(u.PLANTER, path, b"")
        before, bashrc = snapshot(where), self.bashrc.read_bytes()
        status, out, err = self.export(where)
        self.assertEqual(status, 0, err)
        after = snapshot(where)
        self.assertEqual({name: after.get(name) for name in planted},
                         {name: before[name] for name in planted})
        self.assertEqual(self.bashrc.read_bytes(), bashrc)

    def test_in_a_sticky_directory_of_the_victims_a_planted_name_is_refused_and_units_hold(self):
        where = directory(u.VICTIM, 0o1777)
        self.plant(where)
        before, bashrc = snapshot(where), self.bashrc.read_bytes()
        status, out, err = self.export(where)
        self.assertEqual((status, out), (73, ""), err)
        for name in ("tempolet-jobs-backup.service", "tempolet-jobs-backup.timer",
                     "tempolet-jobs-token.timer", "tempolet-jobs.README"):
            self.assertIn("Cannot export: %s/%s is in the way: it is no regular file of yours\n"
                          % (where, name), err)
        self.assertEqual(self.bashrc.read_bytes(), bashrc)
        self.assertEqual(snapshot(where), before)

        # Once the plants are gone the export goes through, and the planter can neither
        # replace, remove nor change a unit that the victim is told to link.
        self.assertEqual(as_planter("for n in os.listdir(%r): os.unlink(os.path.join(%r, n))"
                                    % (str(where), str(where))), 0)
        status, out, err = self.export(where)
        self.assertEqual(status, 0, err)
        units = snapshot(where)
        unit = str(where / "tempolet-jobs-backup.service")
        mine = str(u.PLANTER.home / "unit")
        for code in ("open(%r, 'w').close(); os.replace(%r, %r)" % (mine, mine, unit),
                     "os.unlink(%r)" % unit,
                     "open(%r, 'a').write('ExecStartPost=/bin/evil')" % unit):
            with self.subTest(code):
                self.assertNotEqual(as_planter(code), 0)
        self.assertEqual(snapshot(where), units)
        self.assertEqual(self.bashrc.read_bytes(), bashrc)

    def test_a_unit_holding_a_value_is_the_victims_alone(self):
        where = u.private_dir(u.VICTIM)
        status, out, err = self.export(where)
        self.assertEqual(status, 0, err)
        token = where / "tempolet-jobs-token.service"
        self.assertIn("curl -H s3cret https://x", token.read_text())
        self.assertEqual({name: entry[2] for name, entry in snapshot(where).items()},
                         {"tempolet-jobs-backup.timer": 0o644,
                          "tempolet-jobs-backup.service": 0o644,
                          "tempolet-jobs-token.timer": 0o600,
                          "tempolet-jobs-token.service": 0o600,
                          "tempolet-jobs.README": 0o600})  # it names the units
        reads = "open(%r).read()"
        self.assertNotEqual(as_planter(reads % str(token)), 0)
        self.assertEqual(as_planter(reads % str(where / "tempolet-jobs-backup.service")), 0)
        # An event file of the victim's alone makes every unit the victim's alone.
        private = u.make_file(u.VICTIM, self.events.parent / "private.cfg",
                              self.events.read_bytes(), mode=0o600)
        status, out, err = self.export(where, private)
        self.assertEqual(status, 0, err)
        own = {name: entry[2] for name, entry in snapshot(where).items() if "private" in name}
        self.assertEqual(set(own.values()), {0o600}, own)
        self.assertNotEqual(as_planter(reads % str(where / "tempolet-private-backup.service")), 0)


if __name__ == "__main__":
    t.main()
