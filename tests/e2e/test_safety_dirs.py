"""Directories that another user can change though they look like the victim's:
a group that is the victim's primary group but also another user's, the
directories above the record file or the event file, a LogFile in another
user's own directory, and a busy flag that is a link to the event file.

Real users: the planter, and a third user whose primary group is the victim's
group without being listed in it. Needs nothing of the kernel's link
protections (they are off on the test machine)."""

import os

import tempolet_e2e as t
import two_users as u

t.require("tempolet", "tempolet-check", "tempolet-run")
u.require_two_users()

FAR = '"Far" 29-Feb 12:00 "true" V\n'


def check(directory, *args):
    r = u.run_as(u.VICTIM, ["tempolet-check"] + [str(a) for a in args], cwd=directory)
    return r.returncode, r.stdout.decode("latin-1")


def warnings_in(out):
    return [line for line in out.splitlines() if "Warning" in line]


class GroupOfAnotherUser(t.unittest.TestCase):
    """The victim's group is also the primary group of the member."""

    def setUp(self):
        self.member = u.group_member(u.VICTIM)
        self.dir = u.private_dir(u.VICTIM)
        os.chmod(self.dir, 0o2775)
        self.bashrc = u.make_file(u.VICTIM, u.VICTIM.home / ".bashrc", b"# the victim's own\n")

    def test_the_checker_counts_the_group(self):
        events = u.make_file(u.VICTIM, self.dir / "events.cfg", FAR.encode(), 0o664)
        group = "its group '%s' may write it" % u.VICTIM.name
        out = check(self.dir, events)[1]
        self.assertIn("Warning: the event file '%s' can be written by users other than '%s' (%s)"
                      % (events, u.VICTIM.name, group), out)
        self.assertIn("Warning: the directory '%s' of the event file can be written by users "
                      "other than '%s' (%s)" % (self.dir, u.VICTIM.name, group), out)

    def test_a_log_link_planted_by_the_member_is_not_followed(self):
        u.symlink(self.member, self.bashrc, self.dir / "jobs.log")
        u.make_file(u.VICTIM, self.dir / "events.cfg", ("LogFile jobs.log\n" + FAR).encode())
        before = u.snapshot([self.bashrc])
        argv = u.as_user(u.VICTIM, "tempolet") + ["events.cfg"]
        with t.Program.start(argv, cwd=self.dir, env=u.user_env(u.VICTIM)) as p:
            p.wait_for(t.READY)
            p.alt("x")
            self.assertEqual(p.wait_exit(), 1, p.text())
        u.compare(self, before)
        self.assertIn("LogFile 'jobs.log' is a symbolic link in a directory that other users may "
                      "write", check(self.dir, "events.cfg")[1])


class RecordDirectoriesAbove(t.unittest.TestCase):
    def run_job(self, record):
        return u.run_as(u.VICTIM, ["tempolet-run", "sh", "-c", "echo ran; exit 3"],
                        env={"TEMPOLET_RUN_LOG": record}, cwd=u.VICTIM.home)

    def test_no_record_below_a_directory_that_another_user_may_change(self):
        cases = [
            ("the planter's 0777", 0o777, u.PLANTER, False,
             "belongs to another user"),
            ("the planter's 0755, the victim's directory in it", 0o755, u.PLANTER, True,
             "belongs to another user"),
            ("root's 0777, not sticky", 0o777, None, False,
             "may be written by other users and is not sticky"),
        ]
        for label, mode, owner, made, why in cases:
            with self.subTest(label):
                above = u.shared_dir(mode, owner)
                sub = above / "sub"
                if made:
                    sub.mkdir()
                    os.chown(sub, u.VICTIM.uid, u.VICTIM.gid)
                r = self.run_job(sub / "deeper" / "runs.log")
                self.assertEqual((r.returncode, r.stdout), (3, b"ran\n"), r)
                self.assertEqual(r.stderr.decode(),
                                 "tempolet-run: cannot write the record to %s/deeper/runs.log: "
                                 "the directory '%s' above it %s\n" % (sub, above, why))
                self.assertEqual(os.path.lexists(sub), made)
                self.assertFalse(os.path.lexists(sub / "deeper"))

    def test_directories_are_made_in_a_sticky_directory(self):
        above = u.shared_dir()
        record = above / "sub" / "deeper" / "runs.log"
        r = self.run_job(record)
        self.assertEqual((r.returncode, r.stderr), (3, b""), r)
        self.assertEqual(os.stat(above / "sub").st_uid, u.VICTIM.uid)
        self.assertIn(b"\n  ran\n", t.read_bytes(record))


class CheckedDirectoriesAbove(t.unittest.TestCase):
    def event_file_below(self, above):
        holder = above / "v"
        holder.mkdir()
        os.chown(holder, u.VICTIM.uid, u.VICTIM.gid)
        return u.make_file(u.VICTIM, holder / "e.cfg", FAR.encode())

    def test_a_directory_above_that_others_may_change(self):
        cases = [
            ("the planter's 0777", 0o777, u.PLANTER, "it belongs to '%s'" % u.PLANTER.name),
            ("root's 0777", 0o777, None, "everyone may write it"),
        ]
        for label, mode, owner, why in cases:
            with self.subTest(label):
                above = u.shared_dir(mode, owner)
                events = self.event_file_below(above)
                self.assertEqual(
                    warnings_in(check(events.parent, events)[1]),
                    ["Warning: the directory '%s' above the event file can be written by users "
                     "other than '%s' (%s): they can move the event file's directory away and "
                     "put another in its place, and with it what tempolet runs as '%s'"
                     % (above, u.VICTIM.name, why, u.VICTIM.name)])

    def test_a_sticky_directory_above_is_fine(self):
        events = self.event_file_below(u.shared_dir())
        self.assertEqual(warnings_in(check(events.parent, events)[1]), [])


class LogInAnotherUsersDirectory(t.unittest.TestCase):
    def test_the_checker_says_the_owner_may_read_and_replace_it(self):
        theirs = u.shared_dir(0o755, u.PLANTER)
        log = u.make_file(u.PLANTER, theirs / "v.log", b"", 0o666)
        own = u.private_dir(u.VICTIM)
        u.make_file(u.VICTIM, own / "events.cfg", ("LogFile %s\n" % log + FAR).encode())
        self.assertIn("Line 1, Warning: the directory '%s' of LogFile '%s' belongs to '%s': they "
                      "can read the log and replace it\n    name a file in a directory of the "
                      "user who runs tempolet\n" % (theirs, log, u.PLANTER.name),
                      check(own, "events.cfg")[1])


class FlagLinkedToTheEventFile(t.unittest.TestCase):
    def test_a_flag_that_is_a_link_to_the_event_file(self):
        own = u.private_dir(u.VICTIM)
        cases = [("symbolic", lambda e, f: u.symlink(u.VICTIM, e.name, f)),
                 ("hard", lambda e, f: os.link(e, f))]
        for label, link in cases:
            with self.subTest(label):
                events = u.make_file(u.VICTIM, own / (label + ".cfg"), FAR.encode())
                link(events, own / (label + ".BSY"))
                code, out = check(own, events.name, "--strict")
                self.assertEqual(code, 1, out)
                self.assertIn("Warning: the busy flag '%s.BSY' is a link to the event file, so "
                              "tempolet cannot lock it and read it at once, and says \"TEMPOLET "
                              "already running on %s.cfg\"\n    remove it: tempolet makes its "
                              "busy flag itself\n" % (label, label), out)


if __name__ == "__main__":
    t.main()
