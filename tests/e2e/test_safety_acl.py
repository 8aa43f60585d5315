"""A directory that an ACL lets another user write is one that others may write:
the log, the record file and the exports treat it so, and tempolet-check names
the ACL entry. An entry that the ACL's mask limits to reading, and a default
ACL alone, leave the directory the victim's.

Two real users: the victim's own directory gets `setfacl -m` entries for the
planter, who then plants its links there; the victim runs the programs, and
its files are compared byte for byte after. Needs setfacl (Debian's acl) and a
file system with ACLs."""

import os
import shutil
import subprocess
import sys

import tempolet_e2e as t
import two_users as u

t.require("tempolet", "tempolet-run", "tempolet-check")
u.require_two_users()
if shutil.which("setfacl") is None:
    print("skipped: no setfacl (Debian's acl)")
    sys.exit(t.SKIP)

FAR = '"Far" 29-Feb 12:00 "true" V\n'
NOT_WRITTEN = " Log File Not Written: %s: it is a symbolic link in a directory that other users may write\n"


def acl_dir(entries):
    """A fresh directory of the victim's (0755, its private group) with the ACL `entries`."""
    path = u.private_dir(u.VICTIM)
    if entries:
        r = subprocess.run(["setfacl", "-m", entries, str(path)], capture_output=True, text=True)
        if r.returncode != 0:
            print("skipped: setfacl failed (%s)" % r.stderr.strip())
            sys.exit(t.SKIP)
    return path


def user_entry():
    return "u:%s:rwx" % u.PLANTER.name


def group_entry():
    return "g:%s:rwx" % u.PLANTER.name


# (what, entries, shared): an ACL that lets the planter write, and two that do not.
FORMS = [
    ("a user entry", user_entry, True),
    ("a group entry", group_entry, True),
    ("an entry the mask keeps to reading", lambda: user_entry() + ",m::r-x", False),
    ("a default entry alone", lambda: "d:" + user_entry(), False),
]


def check(directory, *args):
    r = u.run_as(u.VICTIM, ["tempolet-check"] + [str(a) for a in args], cwd=directory)
    return r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1")


def warnings_in(out):
    return [line for line in out.splitlines() if "Warning" in line]


class LogAndRecord(t.unittest.TestCase):
    def setUp(self):
        self.bashrc = u.make_file(u.VICTIM, u.VICTIM.home / ".bashrc", b"# the victim's own\n")

    def test_a_link_in_the_log_directory_is_followed_only_where_the_acl_lets_nobody_write(self):
        for what, entries, shared in FORMS:
            with self.subTest(what):
                own = acl_dir(entries())
                real = u.make_file(u.VICTIM, own / "real.log", b"")
                u.symlink(u.VICTIM, real, own / "jobs.log")
                u.make_file(u.VICTIM, own / "events.cfg", ("LogFile jobs.log\n" + FAR).encode())
                argv = u.as_user(u.VICTIM, "tempolet") + ["events.cfg"]
                with t.Program.start(argv, cwd=own, env=u.user_env(u.VICTIM)) as p:
                    p.wait_for(t.READY)
                    p.alt("x")
                    self.assertEqual(p.wait_exit(), 1, p.text())
                written = t.read_bytes(real)
                if shared:
                    self.assertEqual(written, b"")
                    self.assertEqual(p.text().count(NOT_WRITTEN % "jobs.log"), 1, p.text())
                else:
                    self.assertIn(b"TPLT End, Tempolet 1.03\r\n", written)
                    self.assertNotIn("Log File Not Written", p.text())

    def test_a_planted_log_link_gets_no_line_of_the_victims(self):
        shared = acl_dir(user_entry())
        u.symlink(u.PLANTER, self.bashrc, shared / "jobs.log")
        own = u.private_dir(u.VICTIM)
        u.make_file(u.VICTIM, own / "events.cfg",
                    ("LogFile %s\n" % (shared / "jobs.log") + FAR).encode())
        before = u.snapshot([self.bashrc])
        argv = u.as_user(u.VICTIM, "tempolet") + ["events.cfg"]
        with t.Program.start(argv, cwd=own, env=u.user_env(u.VICTIM)) as p:
            p.wait_for(t.READY)
            p.alt("x")
            self.assertEqual(p.wait_exit(), 1, p.text())
        u.compare(self, before)

    def test_the_record_is_not_written_through_a_planted_link_nor_below_such_a_directory(self):
        shared = acl_dir(user_entry())
        below = shared / "below"
        below.mkdir()
        os.chown(below, u.VICTIM.uid, u.VICTIM.gid)
        cases = [
            ("a link", u.symlink(u.PLANTER, self.bashrc, shared / "runs.log"),
             "it is a symbolic link in a directory that other users may write"),
            ("below", below / "runs.log",
             "the directory '%s' above it may be written by other users and is not sticky"
             % shared),
        ]
        for what, record, why in cases:
            with self.subTest(what):
                before = u.snapshot([self.bashrc])
                r = u.run_as(u.VICTIM, ["tempolet-run", "sh", "-c", "echo 'rm -rf ~'; exit 3"],
                             env={"TEMPOLET_RUN_LOG": record}, cwd=u.VICTIM.home)
                self.assertEqual((r.returncode, r.stdout), (3, b"rm -rf ~\n"), r)
                self.assertEqual(r.stderr.decode(), "tempolet-run: cannot write the record to "
                                 "%s: %s\n" % (record, why))
                u.compare(self, before)
                self.assertFalse(os.path.lexists(below / "runs.log"))


class ForgeableRecords(t.unittest.TestCase):
    """A record file of the victim's own that another user may write (its ACL, its
    mode) can hold runs that never happened: --status says so."""

    def test_the_status_says_who_else_may_write_the_records(self):
        own = acl_dir("")
        events = u.make_file(u.VICTIM, own / "events.cfg", b'"Nightly" All 23:30 "false" V\n')
        record = own / "runs.log"
        r = u.run_as(u.VICTIM, ["tempolet-run", "false"], cwd=own, env={
            "TEMPOLET_RUN_LOG": record, "TEMPOLET_EVENT_NUMBER": "1",
            "TEMPOLET_EVENT_NAME": "Nightly", "TEMPOLET_EVENT_FILE": events,
            "TEMPOLET_EVENT_DUE": "2026-01-01T23:30:00+0000"})
        self.assertEqual((r.returncode, r.stderr), (1, b""), r)
        planter = u.PLANTER.name
        forms = [
            ("a user entry", ["setfacl", "-m", "u:%s:rw" % planter],
             "an ACL lets user '%s' write it" % planter),
            ("a group entry", ["setfacl", "-m", "g:%s:rw" % planter],
             "an ACL lets group '%s' write it" % planter),
            ("everyone", ["chmod", "0666"], "everyone may write it"),
            ("an entry the mask keeps to reading", ["setfacl", "-m", "u:%s:rw,m::r" % planter],
             None),
        ]
        for what, change, said in forms:
            with self.subTest(what):
                for reset in (["setfacl", "-b"], ["chmod", "0600"], change):
                    subprocess.run(reset + [str(record)], check=True)
                # The planter's run that never happened, where it may write.
                if said is not None and what != "a group entry":
                    forged = ("2026-01-02T23:30:00+0000 2026-01-02T23:30:01+0000 exit=0 false # "
                              "event=1 name=Nightly file=%s due=2026-01-02T23:30:00+0000\n"
                              % events)
                    w = u.run_as(u.PLANTER, ["/bin/sh", "-c", 'printf %s "$1" >>"$2"', "sh",
                                             forged, record])
                    self.assertEqual(w.returncode, 0, w)
                status, out, err = check(own, "--status", events, "--records", record)
                self.assertEqual((status, err), (0, ""), out)
                if said is None:
                    self.assertIn("\nRecords: '%s'\n" % record, out)
                else:
                    self.assertIn("\nRecords: '%s': %s, so a run in it may not be yours\n"
                                  % (record, said), out)


class Export(t.unittest.TestCase):
    def test_an_export_into_a_directory_the_acl_shares_is_refused(self):
        own = u.private_dir(u.VICTIM)
        events = u.make_file(u.VICTIM, own / "jobs.cfg", b'"Backup" All 23:30 "tar czf b.tgz ."\n')
        for what, entries, shared in FORMS[:2]:
            with self.subTest(what):
                where = acl_dir(entries())
                r = u.run_as(u.VICTIM, ["tempolet-check", events, "--export-systemd", where])
                self.assertEqual((r.returncode, r.stdout.decode(), r.stderr.decode()),
                                 (73, "", "tempolet-check: Cannot export into %s: other users may write there, "
                                  "and it is no sticky directory of yours\n" % where))
                self.assertEqual(os.listdir(where), [])


class CheckerNamesTheEntry(t.unittest.TestCase):
    def test_the_event_file_its_directory_and_one_above(self):
        victim = u.VICTIM.name
        user = "an ACL lets user '%s' write it" % u.PLANTER.name
        group = "an ACL lets group '%s' write it" % u.PLANTER.name
        for what, entries, why in [("a user entry", user_entry(), user),
                                   ("a group entry", group_entry(), group)]:
            with self.subTest(what):
                own = acl_dir(entries)
                events = u.make_file(u.VICTIM, own / "events.cfg", FAR.encode())
                self.assertEqual(warnings_in(check(own, events)[1]), [
                    "Warning: the directory '%s' of the event file can be written by users other "
                    "than '%s' (%s): they can replace the event file, and with it what tempolet "
                    "runs as '%s'" % (own, victim, why, victim)])

                holder = own / "v"
                holder.mkdir(mode=0o755)
                os.chown(holder, u.VICTIM.uid, u.VICTIM.gid)
                below = u.make_file(u.VICTIM, holder / "e.cfg", FAR.encode())
                self.assertEqual(warnings_in(check(holder, below)[1]), [
                    "Warning: the directory '%s' above the event file can be written by users "
                    "other than '%s' (%s): they can move the event file's directory away and put "
                    "another in its place, and with it what tempolet runs as '%s'"
                    % (own, victim, why, victim)])

        # The event file's own ACL; chmod go-w, as the advice says, masks the entry.
        own = u.private_dir(u.VICTIM)
        events = u.make_file(u.VICTIM, own / "events.cfg", FAR.encode())
        subprocess.run(["setfacl", "-m", "u:%s:rw" % u.PLANTER.name, str(events)], check=True)
        self.assertEqual(warnings_in(check(own, events)[1]), [
            "Warning: the event file '%s' can be written by users other than '%s' (%s): they "
            "can change what tempolet runs as '%s'" % (events, victim, user, victim)])
        os.chmod(events, 0o644)
        self.assertEqual(warnings_in(check(own, events)[1]), [])

    def test_a_masked_entry_is_no_writer_and_a_default_entry_is_told_apart(self):
        own = acl_dir(user_entry() + ",m::r-x")
        events = u.make_file(u.VICTIM, own / "events.cfg", FAR.encode())
        self.assertEqual(warnings_in(check(own, events)[1]), [])

        own = acl_dir("d:" + user_entry())
        events = u.make_file(u.VICTIM, own / "events.cfg", FAR.encode())
        self.assertEqual(warnings_in(check(own, events)[1]), [
            "Warning: the directory '%s' of the event file has a default ACL that lets user '%s' "
            "write the files made in it from now on: a new copy of the event file, as an editor "
            "may save it, could be changed by them, and with it what tempolet runs as '%s'"
            % (own, u.PLANTER.name, u.VICTIM.name)])

    def test_a_planted_log_names_the_entry(self):
        shared = acl_dir(user_entry())
        log = u.symlink(u.PLANTER, u.VICTIM.home / ".bashrc", shared / "jobs.log")
        own = u.private_dir(u.VICTIM)
        u.make_file(u.VICTIM, own / "events.cfg", ("LogFile %s\n" % log + FAR).encode())
        self.assertIn("Line 1, Warning: LogFile '%s' is a symbolic link in a directory that other "
                      "users may write (an ACL lets user '%s' write it): nothing will be logged\n"
                      % (log, u.PLANTER.name), check(own, "events.cfg")[1])


if __name__ == "__main__":
    t.main()
