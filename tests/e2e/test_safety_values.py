"""A %NAME% value that reaches the log (in an event's line, the BatchFile, or a
line the log complains of) keeps the log from other users: it is made 0600, and
a log of the victim's that others could read loses their read bits. A log that
gets no value keeps its mode.

Two real users: the victim runs the scheduler with a token in its environment;
the planter then tries to read the log."""

import contextlib
import os
import shutil
import subprocess

import fault_helpers as fh
import tempolet_e2e as t
import two_users as u

t.require("tempolet")
u.require_two_users()

FAR = '"Far" 29-Feb 12:00 "true" V\n'
TOKEN = "s3cret"


def run_scheduler(own, text, reloaded=None):
    """Runs event 1 of `text` once (of `reloaded` after a reload, when
    given), then ends."""
    u.make_file(u.VICTIM, own / "events.cfg", text.encode())
    argv = u.as_user(u.VICTIM, "tempolet") + ["events.cfg"]
    env = u.user_env(u.VICTIM, {"API_TOKEN": TOKEN, "LOGS": str(own)})
    with t.Program.start(argv, cwd=own, env=env) as p:
        p.wait_for(t.READY)
        if reloaded is not None:
            u.make_file(u.VICTIM, own / "events.cfg", reloaded.encode())
            mark = p.mark()
            p.alt("r")
            p.wait_for(t.logged("Reloading Cfg") + r"\n" + t.TIME + " Next: ", since=mark)
        mark = p.event_prompt("1\r")
        p.wait_for(t.TIME + " Executing .*\n(.*\n)*" + t.TIME + " Next: ", since=mark)
        p.alt("x")
        if p.wait_exit() != 1:
            raise AssertionError(p.text())
        return p.text()


def planter_reads(path):
    return u.run_as(u.PLANTER, ["/bin/cat", path]).returncode == 0


# Opens argv[1] for reading, as `tail -f` keeps a log open, and when its input
# ends prints all that the open file then holds.
_READER = """
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
print("open", flush=True)
sys.stdin.read()
sys.stdout.buffer.write(os.pread(fd, 1 << 20, 0))
"""


@contextlib.contextmanager
def planter_holds_open(path):
    """A process of the planter that opened `path` while it could read it;
    gives a list that holds, after the block, what it could read at the end."""
    argv = u.as_user(u.PLANTER, shutil.which("python3")) + ["-c", _READER, str(path)]
    reader = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              env=fh.clean_env(u.user_env(u.PLANTER)))
    seen = []
    try:
        if reader.stdout.readline() != b"open\n":
            raise AssertionError("the planter could not open %s" % path)
        yield seen
    finally:
        seen.append(reader.communicate(b"", timeout=30)[0])


class ValuesInTheLog(t.unittest.TestCase):
    def test_a_log_that_gets_a_value_is_kept_from_other_users(self):
        cases = [
            ("an event's command", '"Token" 29-Feb 12:00 "echo %API_TOKEN% >/dev/null" V\n',
             True),
            ("the BatchFile", 'BatchFile "/bin/echo %API_TOKEN%"\n"Job" 29-Feb 12:00 "x"\n', True),
            ("a line the log complains of", "Bad %API_TOKEN%\n" + FAR, True),
            ("no value", FAR, False),
        ]
        for what, lines, private in cases:
            with self.subTest(what):
                own = u.private_dir(u.VICTIM)
                log = u.make_file(u.VICTIM, own / "jobs.log", b"", 0o644)
                run_scheduler(own, "LogFile jobs.log\n" + lines)
                self.assertEqual(TOKEN in t.read_bytes(log).decode(), private)
                self.assertEqual(os.stat(log).st_mode & 0o777, 0o600 if private else 0o644)
                self.assertEqual(planter_reads(log), not private)

    def test_a_new_log_is_made_private_and_a_value_in_the_log_path_alone_counts_for_nothing(self):
        own = u.private_dir(u.VICTIM)
        run_scheduler(own, 'LogFile jobs.log\n"Token" 29-Feb 12:00 "echo %API_TOKEN% >/dev/null" V\n')
        self.assertEqual(os.stat(own / "jobs.log").st_mode & 0o777, 0o600)
        self.assertFalse(planter_reads(own / "jobs.log"))

        run_scheduler(own, "LogFile %LOGS%/other.log\n" + FAR)
        self.assertTrue(planter_reads(own / "other.log"))

    def test_one_who_opened_the_log_while_it_was_readable_reads_no_value_after(self):
        token_event = '"Token" 29-Feb 12:00 "echo %API_TOKEN% >/dev/null" V\n'
        # (what, the file at the start, the file after a reload)
        cases = [("at the start", "LogFile jobs.log\n" + token_event, None),
                 ("after a reload", "LogFile jobs.log\n" + FAR,
                  "LogFile jobs.log\n" + token_event)]
        for what, first, reloaded in cases:
            with self.subTest(what):
                own = u.private_dir(u.VICTIM)
                old = b"  05 Mar 14:05:32 TPLT Begin, Tempolet 1.03\r\n"
                log = u.make_file(u.VICTIM, own / "jobs.log", old, 0o644)
                with planter_holds_open(log) as seen:
                    run_scheduler(own, first, reloaded)
                self.assertNotIn(TOKEN.encode(), seen[0])
                written = t.read_bytes(log)
                self.assertTrue(written.startswith(old), written)
                self.assertIn(TOKEN.encode(), written)
                self.assertTrue(written.endswith(b"TPLT End, Tempolet 1.03\r\n"), written)
                self.assertEqual(os.stat(log).st_mode & 0o777, 0o600)
                self.assertEqual(sorted(os.listdir(own)), ["events.cfg", "jobs.log"])

    def test_a_record_is_kept_from_other_users(self):
        own = u.private_dir(u.VICTIM)
        old = b"2024-03-09T07:00:00+0100 2024-03-09T07:00:01+0100 exit=0 true\n"
        record = u.make_file(u.VICTIM, own / "runs.log", old, 0o644)
        with planter_holds_open(record) as seen:
            r = u.run_as(u.VICTIM, ["tempolet-run", "sh", "-c", "echo token=%s" % TOKEN],
                         env={"TEMPOLET_RUN_LOG": record})
            self.assertEqual((r.returncode, r.stderr), (0, b""), r)
        self.assertNotIn(TOKEN.encode(), seen[0])
        written = t.read_bytes(record)
        self.assertTrue(written.startswith(old), written)
        self.assertIn(b"token=" + TOKEN.encode(), written)
        self.assertEqual(os.stat(record).st_mode & 0o777, 0o600)
        self.assertFalse(planter_reads(record))

    def test_a_log_of_another_user_gets_no_value_and_both_programs_say_so(self):
        own = u.private_dir(u.VICTIM)
        log = u.make_file(u.PLANTER, own / "jobs.log", b"", 0o622)
        text = 'LogFile jobs.log\n"Token" 29-Feb 12:00 "echo %API_TOKEN% >/dev/null" V\n'
        screen = run_scheduler(own, text)
        self.assertEqual(t.read_bytes(log), b"")
        why = "it would get %NAME% values, and it belongs to another user or others may read it"
        self.assertEqual(screen.count(" Log File Not Written: jobs.log: %s\n" % why), 1, screen)
        r = u.run_as(u.VICTIM, ["tempolet-check", "events.cfg"], cwd=own, env={"API_TOKEN": TOKEN})
        self.assertIn("Line 1, Warning: LogFile 'jobs.log' belongs to another user, or others may "
                      "read it, and it would get %NAME% values: nothing will be logged\n",
                      r.stdout.decode())


if __name__ == "__main__":
    t.main()
