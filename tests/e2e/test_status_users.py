#!/usr/bin/env python3
"""What a running scheduler publishes of itself is read by its own user and
by root, never by another user, who is told that it is not known; a log that
another user planted where the scheduler would write, which it leaves alone,
tells the victim nothing of its times down.

Two real users: the victim runs the scheduler on an event file that everyone
may read; the planter asks tempolet-check --status about it, or plants a log."""

import signal

import tempolet_e2e as t
import two_users as u

t.require("tempolet", "tempolet-check")
u.require_two_users()


class PublishedState(t.unittest.TestCase):
    def test_only_the_schedulers_user_and_root_read_what_it_runs(self):
        own = u.private_dir(u.VICTIM)
        u.make_file(u.VICTIM, own / "events.cfg", b'"Far" 29-Feb 12:00 "true" V\n', 0o644)
        argv = u.as_user(u.VICTIM, "tempolet") + ["events.cfg"]
        with t.Program.start(argv, cwd=own, env=u.user_env(u.VICTIM), tty=False) as p:
            p.wait_for(t.READY)
            status = [str(own / "events.cfg"), "--status", "--records", str(own / "none")]

            def lines(user):
                r = u.run_as(user, ["tempolet-check"] + status, cwd=own)
                self.assertEqual(r.returncode, 0, r.stderr)
                return r.stdout.decode().splitlines()

            for user in (u.VICTIM, None):
                shown = lines(user) if user else t.run_check(status, cwd=own).stdout.splitlines()
                self.assertRegex(shown[0], r"^Scheduler: running on .*, process %d" % p.pid)
                self.assertIn("Running: no command", shown)
            shown = lines(u.PLANTER)
            self.assertRegex(shown[0], r"^Scheduler: running on .*, process %d" % p.pid)
            self.assertIn("Running: not known, nor whether it has read the event file as it is: "
                          "the scheduler's state cannot be read: Permission denied", shown)
            self.assertFalse([line for line in shown if line.startswith("Event file:")])
            p.signal(signal.SIGTERM)
            self.assertEqual(p.wait_exit(), 1)


class PlantedLog(t.unittest.TestCase):
    def test_a_log_another_user_planted_is_not_read_for_missed_runs(self):
        # In a shared directory the scheduler writes no line to the planter's
        # file, whose lines (here: never down) would be the planter's word.
        shared = u.shared_dir()
        forged = b"  08 Mar 09:00:00 TPLT Begin, Tempolet 1.03\r\n"
        planted = {"their file": lambda log: u.make_file(u.PLANTER, log, forged, 0o644),
                   "their link": lambda log: u.symlink(
                       u.PLANTER, u.make_file(u.PLANTER, shared / "real.log", forged), log)}
        for name, plant in planted.items():
            with self.subTest(name):
                log = shared / ("victim-%s.log" % name.split()[1])
                plant(log)
                own = u.private_dir(u.VICTIM)
                u.make_file(u.VICTIM, own / "events.cfg",
                            b'LogFile "%s"\n"A" All 12:00 "true" V\n' % str(log).encode())
                for view in (["--missed"], ["--status", "--records", str(own / "none")]):
                    r = u.run_as(u.VICTIM, ["tempolet-check", str(own / "events.cfg")] + view,
                                 cwd=own)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    shown = r.stdout.decode()
                    self.assertIn("in a directory that other users may write", shown)
                    self.assertIn("missed runs cannot be known".lower(), shown.lower())
                    self.assertNotIn("Down from", shown)
                    self.assertNotIn("never down", shown)


if __name__ == "__main__":
    t.main()
