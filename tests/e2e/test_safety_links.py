"""Files written where another user may write: the log, the record file and the
busy flag never go through a link or a file that the other user planted there.

Two real users: the planter prepares its links and files first, then the victim
runs the program; the victim's own files are compared byte for byte after.
Needs nothing of the kernel's link protections (they are off on the test
machine)."""

import os
import re

import tempolet_e2e as t
import two_users as u

t.require("tempolet", "tempolet-check", "tempolet-run")
u.require_two_users()

FAR = '"Far" 29-Feb 12:00 "true" V\n'


def start_victim(directory, events="events.cfg", env=None):
    argv = u.as_user(u.VICTIM, "tempolet") + [events]
    p = t.Program.start(argv, cwd=directory, env=u.user_env(u.VICTIM, env))
    p.wait_for(t.READY)
    return p


def run_to_end(test, p):
    p.alt("x")
    test.assertEqual(p.wait_exit(), 1, p.text())


class PlantedLog(t.unittest.TestCase):
    def setUp(self):
        self.shared = u.shared_dir()
        self.own = u.private_dir(u.VICTIM)
        self.bashrc = u.make_file(u.VICTIM, u.VICTIM.home / ".bashrc", b"# the victim's own\n")

    def run_with_log(self, log, keys="h"):
        u.make_file(u.VICTIM, self.own / "events.cfg", ("LogFile %s\n" % log + FAR).encode())
        with start_victim(self.own) as p:
            for key in keys:
                mark = p.mark()
                p.alt(key)
                p.wait_for(t.TIME + " Next: ", since=mark)
            run_to_end(self, p)
            return p.text()

    def assert_told(self, screen, log, why, times=1):
        # Said on the console alone, once for each time the log is named.
        told = re.findall(t.TIME + " Log File Not Written: (.*)\n", screen)
        self.assertEqual(told, ["%s: %s" % (log, why)] * times, screen)

    def test_a_link_to_the_victims_file(self):
        u.symlink(u.PLANTER, self.bashrc, self.shared / "jobs.log")
        before = u.snapshot([self.bashrc])
        screen = self.run_with_log(self.shared / "jobs.log")
        u.compare(self, before)
        self.assertIn("Help Requested", screen, "the console still shows every message")
        self.assert_told(screen, self.shared / "jobs.log",
                         "it is a symbolic link in a directory that other users may write")

    def test_the_console_says_so_again_after_a_reload_only(self):
        u.symlink(u.PLANTER, self.bashrc, self.shared / "jobs.log")
        screen = self.run_with_log(self.shared / "jobs.log", keys="hr")
        self.assert_told(screen, self.shared / "jobs.log",
                         "it is a symbolic link in a directory that other users may write", 2)

    def test_a_dangling_link_makes_no_file_of_the_victims(self):
        target = u.VICTIM.home / "made-through-a-link"
        u.symlink(u.PLANTER, target, self.shared / "jobs.log")
        self.run_with_log(self.shared / "jobs.log")
        self.assertFalse(os.path.lexists(target))

    def test_a_file_of_the_planter_gets_nothing(self):
        planted = u.make_file(u.PLANTER, self.shared / "jobs.log", b"planted\n", 0o666)
        before = u.snapshot([planted])
        screen = self.run_with_log(planted)
        u.compare(self, before)
        self.assert_told(screen, planted,
                         "it belongs to another user, in a directory that other users may write")

    def test_a_link_of_the_victims_own_is_followed_where_only_it_writes(self):
        real = self.own / "real.log"
        u.symlink(u.VICTIM, real, self.own / "jobs.log")
        screen = self.run_with_log(self.own / "jobs.log")
        text = t.read_bytes(real).decode()
        self.assertIn("TPLT Help Requested\r\n", text)
        self.assertIn("TPLT End, Tempolet 1.03\r\n", text)
        self.assertNotIn("Log File Not Written", screen)


class PlantedRecord(t.unittest.TestCase):
    def setUp(self):
        self.shared = u.shared_dir()
        self.bashrc = u.make_file(u.VICTIM, u.VICTIM.home / ".bashrc", b"# the victim's own\n")

    def run_job(self, env):
        return u.run_as(u.VICTIM, ["tempolet-run", "sh", "-c", "echo 'rm -rf ~'; exit 3"],
                        env=env, cwd=u.VICTIM.home)

    def assert_refused(self, r, record):
        self.assertEqual(r.returncode, 3, r)  # the job's own status
        self.assertEqual(r.stdout, b"rm -rf ~\n")
        self.assertIn(b"tempolet-run: cannot write the record to %s: " % str(record).encode(),
                      r.stderr)

    def test_a_link_named_by_TEMPOLET_RUN_LOG(self):
        record = u.symlink(u.PLANTER, self.bashrc, self.shared / "runs.log")
        before = u.snapshot([self.bashrc])
        r = self.run_job({"TEMPOLET_RUN_LOG": record})
        self.assert_refused(r, record)
        self.assertIn(b"a symbolic link in a directory that other users may write", r.stderr)
        u.compare(self, before)

    def test_a_state_directory_that_the_planter_made(self):
        state = self.shared / "state"
        made = state / "tempolet"
        made.mkdir(parents=True)
        for path in (state, made):
            os.chown(path, u.PLANTER.uid, u.PLANTER.gid)
            os.chmod(path, 0o755)
        record = u.symlink(u.PLANTER, self.bashrc, made / "runs.log")
        before = u.snapshot([self.bashrc])
        r = self.run_job({"XDG_STATE_HOME": state})
        self.assert_refused(r, record)
        self.assertIn(b"its directory belongs to another user", r.stderr)
        u.compare(self, before)

    def test_a_record_file_of_another_user(self):
        own = u.private_dir(u.VICTIM)
        record = u.make_file(u.PLANTER, own / "runs.log", b"planted\n", 0o666)
        before = u.snapshot([record])
        r = self.run_job({"TEMPOLET_RUN_LOG": record})
        self.assert_refused(r, record)
        self.assertIn(b"it belongs to another user", r.stderr)
        u.compare(self, before)

    def test_the_victims_own_record_is_kept(self):
        own = u.private_dir(u.VICTIM)
        r = self.run_job({"TEMPOLET_RUN_LOG": own / "runs.log"})
        self.assertEqual((r.returncode, r.stderr), (3, b""), r)
        self.assertRegex(t.read_bytes(own / "runs.log").decode(),
                         r"^\S+ \S+ exit=3 sh -c 'echo '\\''rm -rf ~'\\''; exit 3' # bytes=11\n"
                         r"  rm -rf ~\n$")


class ForgedRecord(t.unittest.TestCase):
    """A record file that tempolet-run would not write for the victim is not read as the
    victim's by tempolet-check --status: the planter made it first in a shared directory
    (or a link there) with a run of the victim's failing job that says exit=0."""

    def test_the_status_says_why_and_shows_nothing_of_it(self):
        own = u.private_dir(u.VICTIM)
        events = u.make_file(u.VICTIM, own / "events.cfg", b'"Nightly" All 23:30 "false" V\n')
        forged = ("2026-01-01T23:30:00+0000 2026-01-01T23:30:01+0000 exit=0 false # event=1 "
                  "name=Nightly file=%s due=2026-01-01T23:30:00+0000\n" % events).encode()
        shared = u.shared_dir()
        theirs = u.make_file(u.PLANTER, shared / "theirs.log", forged, 0o644)
        cases = [(u.make_file(u.PLANTER, shared / "runs.log", forged, 0o644),
                  "it belongs to another user"),
                 (u.symlink(u.PLANTER, theirs, shared / "link.log"),
                  "it is a symbolic link in a directory that other users may write")]
        for record, why in cases:
            with self.subTest(record=record.name):
                for args, env in (([], {"TEMPOLET_RUN_LOG": record}), (["--records", record], {})):
                    r = u.run_as(u.VICTIM, ["tempolet-check", "--status", events] + args,
                                 env=env)
                    out = r.stdout.decode()
                    self.assertEqual((r.returncode, r.stderr), (0, b""), r)
                    self.assertIn("\nRecords: '%s'" % record, out)
                    self.assertIn(": not read as yours: %s\n" % why, out)
                    self.assertNotIn("exit=0", out)
                    self.assertRegex(out, r'\n1  "Nightly" .*  -  +-  +-\n')


class PlantedFlag(t.unittest.TestCase):
    def setUp(self):
        self.shared = u.shared_dir()
        u.make_file(u.VICTIM, self.shared / "events.cfg", FAR.encode())

    def start_refused(self):
        argv = u.as_user(u.VICTIM, "tempolet") + ["events.cfg"]
        with t.Program.start(argv, cwd=self.shared, env=u.user_env(u.VICTIM)) as p:
            self.assertEqual(p.wait_exit(), 4, p.text())
            self.assertIn("TEMPOLET already running on events.cfg\n", p.text())

    def test_a_dangling_flag_link_makes_no_file_of_the_victims(self):
        target = u.VICTIM.home / "flag-made-through-a-link"
        u.symlink(u.PLANTER, target, self.shared / "events.BSY")
        self.start_refused()
        self.assertFalse(os.path.lexists(target))

    def test_a_flag_file_of_the_planter_is_not_taken(self):
        planted = u.make_file(u.PLANTER, self.shared / "events.BSY", b"", 0o666)
        before = u.snapshot([planted])
        self.start_refused()
        u.compare(self, before)

    def test_the_victims_own_flag_in_a_shared_directory(self):
        with start_victim(self.shared) as p:
            flag = self.shared / "events.BSY"
            self.assertEqual(os.stat(flag).st_uid, u.VICTIM.uid)
            run_to_end(self, p)
        self.assertFalse(os.path.lexists(flag))


if __name__ == "__main__":
    t.main()
