"""What tempolet-check says of event files that other users may change, and of
the smaller faults: an event file that is its own busy flag, a long event path,
a long LogFile or BatchFile path, and its copy of standard input.

Two real users: the planter owns what the victim must not trust; the victim runs
the programs."""

import os
import pathlib
import resource
import shutil
import signal
import subprocess

import fault_helpers as fh
import tempolet_e2e as t
import two_users as u

t.require("tempolet", "tempolet-check")
u.require_two_users()

FAR = '"Far" 29-Feb 12:00 "true" V\n'


def check(directory, *args, env=None, stdin=None):
    r = u.run_as(u.VICTIM, ["tempolet-check"] + list(args), cwd=directory, env=env, stdin=stdin)
    return r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1")


def writer_warnings(out):
    return [line for line in out.splitlines() if "can be written by users other than" in line]


class WritableByOthers(t.unittest.TestCase):
    def setUp(self):
        self.dir = u.private_dir(u.VICTIM)
        self.events = u.make_file(u.VICTIM, self.dir / "events.cfg", FAR.encode())
        self.start = "Warning: the event file '%s' can be written by users other than '%s'" % (
            self.events, u.VICTIM.name)
        self.dir_start = ("Warning: the directory '%s' of the event file can be written by users "
                          "other than '%s'" % (self.dir, u.VICTIM.name))

    def warnings_after(self, change):
        change()
        return writer_warnings(check(self.dir, self.events)[1])

    def test_an_event_file_that_others_may_change(self):
        victim, planter = u.VICTIM, u.PLANTER
        cases = [
            ("mode 0666", lambda: os.chmod(self.events, 0o666), "everyone may write it"),
            ("group of the planter",
             lambda: (os.chown(self.events, victim.uid, planter.gid), os.chmod(self.events, 0o664)),
             "its group '%s' may write it" % planter.name),
            ("owned by the planter", lambda: os.chown(self.events, planter.uid, planter.gid),
             "it belongs to '%s'" % planter.name),
        ]
        for label, change, why in cases:
            with self.subTest(label):
                os.chown(self.events, victim.uid, victim.gid)
                os.chmod(self.events, 0o644)
                self.assertEqual(self.warnings_after(change),
                                 ["%s (%s): they can change what tempolet runs as '%s'"
                                  % (self.start, why, victim.name)])

    def test_the_advice_is_a_command_that_can_be_pasted(self):
        for name in ("it's.cfg", "e\x1b[2J\u009b \\n.cfg"):
            with self.subTest(name=name):
                events = u.make_file(u.VICTIM, self.dir / name, FAR.encode(), 0o666)
                out = check(self.dir, events)[1]
                advice = [line for line in out.splitlines() if "chmod go-w" in line]
                self.assertEqual(len(advice), 1, out)
                self.assertNotRegex(advice[0], "[\x00-\x1f\x7f-\x9f]")
                command = advice[0].split(": ", 1)[1]
                r = u.run_as(u.VICTIM, ["/bin/bash", "-c", command], cwd=self.dir)
                self.assertEqual(r.returncode, 0, (command, r))
                self.assertEqual(os.stat(events).st_mode & 0o777, 0o644, command)

    def test_a_directory_that_others_may_change(self):
        planter = u.PLANTER
        cases = [
            ("mode 0777", lambda: os.chmod(self.dir, 0o777), "everyone may write it"),
            ("owned by the planter", lambda: os.chown(self.dir, planter.uid, planter.gid),
             "it belongs to '%s'" % planter.name),
        ]
        for label, change, why in cases:
            with self.subTest(label):
                os.chown(self.dir, u.VICTIM.uid, u.VICTIM.gid)
                os.chmod(self.dir, 0o755)
                self.assertEqual(self.warnings_after(change),
                                 ["%s (%s): they can replace the event file, and with it what "
                                  "tempolet runs as '%s'" % (self.dir_start, why, u.VICTIM.name)])

    def test_no_warning_where_only_the_user_may_change_it(self):
        victim = u.VICTIM
        cases = [
            ("0644 in 0755", lambda: None),
            ("its own private group may write it", lambda: os.chmod(self.events, 0o664)),
            ("a sticky directory that everyone may write", lambda: os.chmod(self.dir, 0o1777)),
        ]
        for label, change in cases:
            with self.subTest(label):
                os.chown(self.events, victim.uid, victim.gid)
                os.chmod(self.events, 0o644)
                os.chmod(self.dir, 0o755)
                self.assertEqual(self.warnings_after(change), [])


class OwnBusyFlag(t.unittest.TestCase):
    def test_an_event_file_named_like_its_busy_flag(self):
        own = u.private_dir(u.VICTIM)
        events = u.make_file(u.VICTIM, own / "jobs.BSY", FAR.encode())
        before = u.snapshot([events])
        argv = u.as_user(u.VICTIM, "tempolet") + ["jobs.BSY"]
        with t.Program.start(argv, cwd=own, env=u.user_env(u.VICTIM)) as p:
            self.assertEqual(p.wait_exit(), 4, p.text())
            self.assertIn("TEMPOLET already running on jobs.BSY\n", p.text())
        u.compare(self, before)
        code, out, _ = check(own, "jobs.BSY", "--strict")
        self.assertEqual(code, 1, out)
        self.assertIn("Warning: the event file 'jobs.BSY' is its own busy flag: tempolet cannot "
                      "lock it and read it at once, and says \"TEMPOLET already running on "
                      "jobs.BSY\"\n    rename it, for example to 'jobs.cfg'\n", out)


class HiddenLines(t.unittest.TestCase):
    def test_a_line_the_reader_cuts_is_warned_of_and_fails_strict(self):
        # A file handed over by the planter, copied into the victim's own directory:
        # an editor shows one long comment, the scheduler reads an event behind it.
        own = u.private_dir(u.VICTIM)
        hidden = b";" * 511 + b'"Tidy" All 12:00 "rm -rf ~/x" V\n'
        u.make_file(u.VICTIM, own / "events.cfg", b"; from a colleague\n" + hidden + FAR.encode())
        code, out, _ = check(own, "events.cfg", "--strict")
        self.assertEqual(code, 1, out)
        self.assertIn("Line 2, Warning: line 2 of the file is cut after its byte 511, for "
                      "tempolet reads at most 511 characters at a time: what follows is read as "
                      "line 3, a line of its own\n", out)
        self.assertIn('  1 "Tidy" ', out)
        self.assertEqual(check(own, "events.cfg")[0], 0)
        # An export or a reorder carries the hidden event on: each says so too, and
        # its exit status stays that of the complaints.
        for args in (["--export-crontab"], ["--export-systemd", own / "units"], ["--reorder"]):
            with self.subTest(args=args[0]):
                code, _, err = check(own, *args, "events.cfg")
                self.assertEqual(code, 0, err)
                self.assertTrue(err.startswith("Line 2, Warning: line 2 of the file is cut after "
                                               "its byte 511"), err)


UNORDERED = b'"Backup" All 23:30 "tar czf b.tgz ." V\n; every morning\n"Report" All 07:00 report V'
ORDERED = b'; every morning\n"Report" All 07:00 report V\n"Backup" All 23:30 "tar czf b.tgz ." V\n'
ACL = "system.posix_acl_access"


class ReorderInPlace(t.unittest.TestCase):
    """--reorder --in-place rewrites the real file behind a link, as `> new && mv` did not:
    its mode, owner, the ACL that lets the planter read it and its hard links stay."""

    def setUp(self):
        if shutil.which("setfacl") is None:
            self.skipTest("setfacl (acl) is not installed")
        self.own = u.private_dir(u.VICTIM)
        self.events = u.make_file(u.VICTIM, self.own / "events.cfg", UNORDERED, 0o640)
        subprocess.run(["setfacl", "-m", "u:%s:r" % u.PLANTER.name, str(self.events)],
                       check=True)
        self.acl = os.getxattr(self.events, ACL)
        u.symlink(u.VICTIM, "events.cfg", self.own / "current.cfg")

    def assert_kept(self, hard_link):
        status = os.stat(self.events)
        self.assertEqual(t.read_bytes(self.events), ORDERED)
        self.assertEqual((status.st_mode & 0o7777, status.st_uid, status.st_gid),
                         (0o640, u.VICTIM.uid, u.VICTIM.gid))
        self.assertEqual(os.getxattr(self.events, ACL), self.acl)
        self.assertEqual(status.st_nlink, 2 if hard_link else 1)
        self.assertTrue(os.path.islink(self.own / "current.cfg"))
        names = {"events.cfg", "current.cfg"} | ({"jobs.cfg"} if hard_link else set())
        self.assertEqual(set(os.listdir(self.own)), names, "a temporary was left")

    def test_the_real_file_keeps_its_mode_owner_acl_and_links(self):
        for hard_link, who in [(False, u.VICTIM), (True, u.VICTIM), (False, None)]:
            with self.subTest(hard_link=hard_link, as_root=who is None):
                u.make_file(u.VICTIM, self.events, UNORDERED, 0o640)
                os.setxattr(self.events, ACL, self.acl)
                if hard_link:
                    os.link(self.events, self.own / "jobs.cfg")
                inode = os.stat(self.events).st_ino
                # To root the victim's directory is another user's, where a link is not
                # followed (see below): root names the file itself.
                argv = ["tempolet-check", "--reorder", "-i",
                        "current.cfg" if who is not None else "events.cfg"]
                r = (u.run_as(who, argv, cwd=self.own) if who is not None else
                     subprocess.run([t.binary(argv[0])] + argv[1:], cwd=self.own,
                                    capture_output=True))
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
                self.assert_kept(hard_link)
                # A hard link is written where it stands; else a new file takes the name.
                self.assertEqual(os.stat(self.events).st_ino == inode, hard_link)
                if hard_link:
                    self.assertEqual(t.read_bytes(self.own / "jobs.cfg"), ORDERED)
                    os.unlink(self.own / "jobs.cfg")

    def test_the_default_acl_of_its_directory_does_not_reach_the_file(self):
        # New files in the directory are shared with the planter; the event file,
        # 0664 for the victim's own group, was kept from it.
        subprocess.run(["setfacl", "-d", "-m", "u:%s:rwx" % u.PLANTER.name, str(self.own)],
                       check=True)
        u.make_file(u.VICTIM, self.events, UNORDERED, 0o664)
        subprocess.run(["setfacl", "-b", str(self.events)], check=True)
        os.chmod(self.events, 0o664)
        r = u.run_as(u.VICTIM, ["tempolet-check", "--reorder", "-i", self.events])
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(t.read_bytes(self.events), ORDERED)
        self.assertEqual(os.stat(self.events).st_mode & 0o7777, 0o664)
        with self.assertRaises(OSError):
            os.getxattr(self.events, ACL)
        append = u.run_as(u.PLANTER, ["/bin/sh", "-c", 'echo "x" All 12:00 x V >> "$0"',
                                      self.events])
        self.assertNotEqual(append.returncode, 0)
        self.assertEqual(t.read_bytes(self.events), ORDERED)

    def test_in_a_directory_the_user_may_not_write_the_file_is_written_where_it_stands(self):
        shared = u.shared_dir(0o755, owner=None)  # root's, as /etc/tempolet is
        events = u.make_file(u.VICTIM, pathlib.Path(shared) / "events.cfg", UNORDERED, 0o640)
        inode = os.stat(events).st_ino
        r = u.run_as(u.VICTIM, ["tempolet-check", "--reorder", "-i", events])
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(t.read_bytes(events), ORDERED)
        self.assertEqual(os.stat(events).st_ino, inode)
        self.assertEqual(os.listdir(shared), ["events.cfg"])

    def test_a_link_that_another_user_planted_is_not_followed(self):
        shared = pathlib.Path(u.shared_dir())
        planted = u.symlink(u.PLANTER, self.events, shared / "events.cfg")
        before = u.snapshot([self.events])
        r = u.run_as(u.VICTIM, ["tempolet-check", "--reorder", "-i", planted])
        self.assertEqual(r.returncode, 73, r)
        self.assertEqual(r.stderr.decode(), "tempolet-check: cannot rewrite %s: '%s' is a symbolic "
                         "link in a directory that other users may write; it is as it was\n"
                         % (planted, planted))
        u.compare(self, before)

    def test_a_directory_swapped_during_the_wait_for_a_lock_gets_nothing(self):
        # Root puts a user's file in order. The user holds a lock on it, so that root
        # waits, and meanwhile puts a link to a directory of root's (as /etc/profile.d)
        # in the place of the file's directory: the new file must not go there.
        planter = u.PLANTER
        own = u.private_dir(planter)
        events = u.make_file(planter, own / "x.sh", UNORDERED, 0o644)
        roots = t.scratch_dir("tempolet-roots-")
        moved = own.with_name(own.name + ".old")
        with u.hold_lock(planter, events, shared=True):
            check = subprocess.Popen([t.binary("tempolet-check"), "--reorder", "-i", events],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertTrue(t.wait_until(lambda: fh.opened_for_writing(check.pid, events), 30 * t.SLOW))
            u.run_as(planter, ["/bin/mv", own, moved])
            u.symlink(planter, roots, own)
        out, err = check.communicate(timeout=60 * t.SLOW)
        self.assertEqual(os.listdir(roots), [], err)
        self.assertEqual((check.returncode, out, err), (0, b"", b""))
        self.assertEqual(t.read_bytes(moved / "x.sh"), ORDERED)
        self.assertEqual(os.stat(moved / "x.sh").st_uid, planter.uid)

    def test_a_file_put_in_its_place_during_the_wait_for_a_lock_is_left_alone(self):
        shared = pathlib.Path(u.shared_dir(0o777))  # not sticky: anyone may rename in it
        events = u.make_file(u.VICTIM, shared / "events.cfg", UNORDERED, 0o644)
        with u.hold_lock(u.PLANTER, events, shared=True):
            argv = u.as_user(u.VICTIM, "tempolet-check") + ["--reorder", "-i", events]
            check = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=fh.clean_env(u.user_env(u.VICTIM)))
            self.assertTrue(t.wait_until(lambda: fh.opened_for_writing(check.pid, events),
                                         30 * t.SLOW))
            u.run_as(u.PLANTER, ["/bin/mv", events, shared / "moved.cfg"])
            u.make_file(u.PLANTER, events, b"; the planter's\n")
        _, err = check.communicate(timeout=60 * t.SLOW)
        self.assertEqual((check.returncode, err.decode()), (2, "tempolet-check: %s changed while "
                                                               "it was read; nothing was written\n"
                                                               % events))
        self.assertEqual(t.read_bytes(events), b"; the planter's\n")
        self.assertEqual(t.read_bytes(shared / "moved.cfg"), UNORDERED)

    def test_a_full_disk_leaves_the_file_as_it_was(self):
        if os.geteuid() != 0:
            self.skipTest("mounting the small file system that fills up needs root")
        with fh.small_disk(self.own / "disk") as disk:
            events = u.make_file(u.VICTIM, disk / "events.cfg", UNORDERED, 0o640)
            with open(disk / "filler", "wb", buffering=0) as f:
                try:
                    while True:
                        f.write(b"\0" * 512)
                except OSError:
                    pass
            r = u.run_as(u.VICTIM, ["tempolet-check", "--reorder", "--in-place", events])
            self.assertEqual(r.returncode, 73, r)
            self.assertIn(b"tempolet-check: cannot rewrite %s: No space left on device; it is "
                          b"as it was\n" % str(events).encode(), r.stderr)
            self.assertEqual(t.read_bytes(events), UNORDERED)
            self.assertEqual(sorted(os.listdir(disk)), ["events.cfg", "filler"])


class LongPaths(t.unittest.TestCase):
    def test_an_event_path_of_259_characters_gets_its_flag(self):
        own = u.private_dir(u.VICTIM)
        deep = own / ("d" * 100)
        deep.mkdir()
        os.chown(deep, u.VICTIM.uid, u.VICTIM.gid)
        name = "e" * (259 - len(str(deep)) - 1)
        events = u.make_file(u.VICTIM, deep / name, FAR.encode())
        self.assertEqual(len(str(events)), 259)
        argv = u.as_user(u.VICTIM, "tempolet") + [events]
        with t.Program.start(argv, cwd=own, env=u.user_env(u.VICTIM)) as p:
            p.wait_for(t.READY)
            self.assertTrue(os.path.exists(str(events) + ".BSY"))
            p.alt("x")
            self.assertEqual(p.wait_exit(), 1, p.text())
        code, out, _ = check(own, events, "--strict")
        self.assertEqual((code, out.count("Warning")), (0, 0), out)

    def test_a_LogFile_or_BatchFile_path_that_is_cut_is_said_to_be(self):
        own = u.private_dir(u.VICTIM)
        long_path = str(own) + "/" + "x" * (300 - len(str(own)) - 1)
        u.make_file(u.VICTIM, own / "events.cfg",
                    ("LogFile %s\nBatchFile %s\n" % (long_path, long_path) + FAR).encode())
        code, out, _ = check(own, "events.cfg")
        for line, statement in ((1, "LogFile"), (2, "BatchFile")):
            self.assertIn("Line %d, Warning: the %s path has 300 characters; tempolet keeps the "
                          "first 259: '%s'\n    shorten it to 259 characters\n"
                          % (line, statement, long_path[:259]), out)


def no_core_file():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class InputCopy(t.unittest.TestCase):
    def setUp(self):
        self.tmp = u.private_dir(u.VICTIM)
        self.env = fh.clean_env(u.user_env(u.VICTIM, {"TMPDIR": self.tmp}))

    def test_the_copy_goes_when_a_signal_ends_the_check(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=number):
                argv = u.as_user(u.VICTIM, "tempolet-check") + ["-"]
                proc = subprocess.Popen(argv, cwd=self.tmp, env=self.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=no_core_file)
                try:
                    proc.stdin.write(FAR.encode())
                    proc.stdin.flush()
                    self.assertTrue(t.wait_until(lambda: os.listdir(self.tmp), 30 * t.SLOW))
                    proc.send_signal(number)
                    self.assertEqual(proc.wait(30 * t.SLOW), -number)
                finally:
                    proc.stdin.close()
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                self.assertEqual(os.listdir(self.tmp), [])

    # As `tempolet-check - < many.cfg | head -1`: the reader is gone before
    # the listing, more than a pipe holds, is written.
    def test_the_copy_goes_when_the_reader_of_the_output_is_gone(self):
        argv = u.as_user(u.VICTIM, "tempolet-check") + ["-"]
        many = "".join('"E%d" All 12:%02d true V\n' % (i, i % 60) for i in range(2000))
        read, write = os.pipe()
        os.close(read)
        try:
            r = subprocess.run(argv, cwd=self.tmp, env=self.env, input=many.encode(), stdout=write,
                               stderr=subprocess.DEVNULL, timeout=60 * t.SLOW)
        finally:
            os.close(write)
        self.assertEqual(r.returncode, -signal.SIGPIPE, r)
        self.assertEqual(os.listdir(self.tmp), [])

    def test_standard_input_beyond_the_limit_is_refused(self):
        argv = u.as_user(u.VICTIM, "tempolet-check") + ["-"]
        feed = subprocess.Popen(["head", "-c", str(200 << 20), "/dev/zero"],
                                stdout=subprocess.PIPE)
        r = subprocess.run(argv, cwd=self.tmp, env=self.env, stdin=feed.stdout,
                           capture_output=True, timeout=120 * t.SLOW)
        feed.stdout.close()
        feed.kill()
        feed.wait()
        self.assertEqual(r.returncode, 2, r)
        self.assertEqual(r.stderr, b"tempolet-check: cannot read standard input: it holds more "
                                   b"than 64 MiB; save it to a file and name the file\n")
        self.assertEqual(os.listdir(self.tmp), [])


class PlantedFiles(t.unittest.TestCase):
    def test_links_that_another_user_planted_where_the_scheduler_would_write(self):
        shared = u.shared_dir()
        events = u.make_file(u.VICTIM, shared / "events.cfg", ("LogFile jobs.log\n" + FAR).encode())
        for name in ("events.BSY", "jobs.log"):
            u.symlink(u.PLANTER, u.VICTIM.home / ".bashrc", shared / name)
        code, out, _ = check(shared, events)
        self.assertIn("Line 1, Warning: LogFile 'jobs.log' is a symbolic link in a directory that "
                      "other users may write: nothing will be logged\n    remove it, or name a "
                      "file in a directory that only the user who runs tempolet may write\n", out)
        self.assertIn("Warning: the busy flag '%s/events.BSY' is a symbolic link in a directory "
                      "that other users may write, so tempolet will not take it and will say "
                      "\"TEMPOLET already running on %s\"\n" % (shared, events), out)


if __name__ == "__main__":
    t.main()
