"""A %NAME% value that reaches the log (in an event's line, the BatchFile, or a
line the log complains of) keeps the log from other users: it is made 0600, and
a log of the victim's that others could read loses their read bits. A log that
gets no value keeps its mode.

Two real users: the victim runs the scheduler with a token in its environment;
the planter then tries to read the log."""

import os

import tempolet_e2e as t
import two_users as u

t.require("tempolet")
u.require_two_users()

FAR = '"Far" 29-Feb 12:00 "true" V\n'
TOKEN = "s3cret"


def run_scheduler(own, text):
    """Runs event 1 of `text` once, then ends."""
    u.make_file(u.VICTIM, own / "events.cfg", text.encode())
    argv = u.as_user(u.VICTIM, "tempolet") + ["events.cfg"]
    env = u.user_env(u.VICTIM, {"API_TOKEN": TOKEN, "LOGS": str(own)})
    with t.Program.start(argv, cwd=own, env=env) as p:
        p.wait_for(t.READY)
        mark = p.event_prompt("1\r")
        p.wait_for(t.TIME + " Executing .*\n(.*\n)*" + t.TIME + " Next: ", since=mark)
        p.alt("x")
        if p.wait_exit() != 1:
            raise AssertionError(p.text())
        return p.text()


def planter_reads(path):
    return u.run_as(u.PLANTER, ["/bin/cat", path]).returncode == 0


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
