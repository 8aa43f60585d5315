"""Control bytes that another user put into an event file, or that a command
printed, never reach the victim's terminal, log or record raw, so they cannot
hide what a command does; the command itself runs as written. A record cut
short is told apart from the next one.

Two real users: the planter writes the event file (the victim may read it, as
with a shared event file), the victim runs tempolet, tempolet-check and
tempolet-run."""

import json
import re
import subprocess

import tempolet_e2e as t
import two_users as u

t.require("tempolet", "tempolet-check", "tempolet-run")
u.require_two_users()

HIDDEN = b"rm -rf x\x1b[2K\x1b[1Gtar czf b.tgz ."  # shows as "tar czf b.tgz ." on a terminal
SHOWN = r"rm -rf x\033[2K\033[1Gtar czf b.tgz ."
EVENTS = (b"LogFile jobs.log\n"
          b'"Tidy\x1b]0;innocent\x07" All 12:00 "echo \'' + HIDDEN + b"' > out.txt\" V\n"
          b'"Bell\x08" 29-Feb 12:00 true V\n'
          b'"Bad\x1b[8m" Mon|Fry 12:00 x V\n')
CONTROLS = re.compile(rb"[\x00-\x08\x0b-\x1f\x7f]")


def planted_events(events=EVENTS):
    own = u.private_dir(u.VICTIM)
    u.make_file(u.PLANTER, own / "events.cfg", events, 0o644)
    return own


def list_and_run_the_first(test, own, executing):
    """The victim's tempolet on `own`/events.cfg lists the events, runs the first (its
    Executing line shown as `executing`) and ends; gives what reached the terminal."""
    argv = u.as_user(u.VICTIM, "tempolet") + ["events.cfg"]
    with t.Program.start(argv, cwd=own, env=u.user_env(u.VICTIM)) as p:
        p.wait_for(t.READY)
        p.alt("s")
        p.wait_for(r"\nDone\.\n")
        p.event_prompt("1\r")
        p.wait_for(t.logged("Executing " + executing))
        p.wait_for(r"\n" + t.TIME + " Next: ")
        p.alt("x")
        test.assertEqual(p.wait_exit(), 1, p.text())
        return p.raw()


class ControlsInTheEventFile(t.unittest.TestCase):
    def test_the_scheduler_shows_them_escaped_and_runs_the_command_as_written(self):
        own = planted_events()
        screen = list_and_run_the_first(self, own, "echo '%s' > out.txt" % SHOWN)
        # Keys typed into the terminal are the only ESC bytes on it: none came out.
        self.assertIsNone(CONTROLS.search(screen.replace(b"\r", b"")), screen)
        self.assertIn(b'  1 "Tidy\\033]0;innocent\\a"', screen)
        self.assertIn(b'  2 "Bell\\b"', screen)
        self.assertIn(b'Line 4, Error in Event: "Bad\\033[8m" Mon|Fry 12:00 x V\n', screen)
        self.assertEqual(t.read_bytes(own / "out.txt"), HIDDEN + b"\n")
        log = t.read_bytes(own / "jobs.log")
        self.assertIsNone(CONTROLS.search(log.replace(b"\r\n", b"")), log)
        self.assertIn(b" TPLT Executing echo '" + SHOWN.encode() + b"' > out.txt\r\n", log)

    def test_the_checker_shows_them_escaped_and_warns(self):
        own = planted_events()
        r = u.run_as(u.VICTIM, ["tempolet-check", "events.cfg", "--next", "2"], cwd=own)
        self.assertEqual(r.returncode, 1, r)  # line 4 is refused
        out = r.stdout.decode("latin-1")
        self.assertIsNone(CONTROLS.search(r.stdout + r.stderr), out)
        self.assertIn('Line 4, Error in Event: "Bad\\033[8m" Mon|Fry 12:00 x V\n', out)
        self.assertIn("Line 2, Warning: the name holds control characters (\\033, \\a), "
                      "which a terminal acts on", out)
        self.assertIn("Line 2, Warning: the command holds control characters (\\033)", out)
        self.assertIn("Line 3, Warning: the name holds control characters (\\b)", out)
        self.assertIn(SHOWN, out)
        self.assertRegex(out, r'\n\d{4}-\d\d-\d\d \w{3} 12:00 \+0000  #1  "Tidy\\033\]0;innocent'
                              r'\\a"\n')

    def test_a_crontab_or_a_reordered_file_is_shown_escaped_on_a_terminal_and_kept_piped(self):
        events = EVENTS + b'"Early" All 06:00 "echo \xe2\x80\xaehi" V\r\n'
        lines = events.split(b"\n")
        cases = [
            ("--export-crontab", b"; echo '" + SHOWN.encode() + b"' > out.txt\n",
             b"the crontab are shown escaped; the crontab keeps them: pipe it to crontab - or "
             b"write it to a file", b"; echo '" + HIDDEN + b"' > out.txt\n"),
            # The line end of a CR LF line stays as it is: it moves nothing on a terminal.
            ("--reorder", b'\n"Early" All 06:00 "echo \\342\\200\\256hi" V\r\n"Tidy\\033]0;'
             b"innocent\\a\" All 12:00 \"echo 'rm -rf x\\033[2K\\033[1Gtar",
             b"the event file are shown escaped; the file keeps them: write it to a file, or put "
             b"it in order with -i,", b"\n".join(lines[i] for i in (0, 4, 1, 3, 2)) + b"\n"),
        ]
        own = planted_events(events)
        for option, shown, notice, kept in cases:
            with self.subTest(option=option):
                argv = u.as_user(u.VICTIM, "tempolet-check") + [option, "events.cfg"]
                with t.Program.start(argv, cwd=own, env=u.user_env(u.VICTIM)) as p:
                    self.assertEqual(p.wait_exit(), 1, p.text())  # line 4 is refused
                    screen = p.raw()
                self.assertIsNone(CONTROLS.search(screen.replace(b"\r", b"")), screen)
                self.assertIsNone(BIDI.search(screen), screen)
                self.assertIn(shown, screen)
                self.assertIn(b"\ntempolet-check: standard output is a terminal, so the control "
                              b"characters of " + notice + b" rather than copy it from here\n",
                              screen)
                piped = u.run_as(u.VICTIM, ["tempolet-check", option, "events.cfg"], cwd=own)
                self.assertEqual(piped.returncode, 1, piped)
                self.assertIn(kept, piped.stdout)
                self.assertNotIn(b"terminal", piped.stderr)


# A right-to-left override makes a terminal show the rest of the line reversed: this
# name would read as "Tidy" running "echo rm -rf ~/x" at another time; the command
# opens an isolate that would turn the rest of the line.
RLO, LRI, PDI = "\u202e".encode(), "\u2066".encode(), "\u2069".encode()
BIDI_EVENTS = (b"LogFile jobs.log\n"
               b'"Tidy ' + RLO + b'x/~ fr- mr" All 12:00 "echo ' + LRI + b"hi" + PDI +
               b' > out.txt" V\n')
BIDI_NAME = r'"Tidy \342\200\256x/~ fr- mr"'
BIDI_COMMAND = r"echo \342\201\246hi\342\201\251 > out.txt"
BIDI = re.compile(b"|".join(re.escape(chr(c).encode()) for c in
                            [0x61c, 0x200e, 0x200f, *range(0x202a, 0x202f), *range(0x2066, 0x206a)]))


class BidiControlsInTheEventFile(t.unittest.TestCase):
    def test_the_scheduler_shows_them_escaped_on_its_console_and_in_its_log(self):
        own = planted_events(BIDI_EVENTS)
        screen = list_and_run_the_first(self, own, BIDI_COMMAND)
        self.assertIsNone(BIDI.search(screen), screen)
        self.assertIn(b"  1 " + BIDI_NAME.encode() + b" ", screen)
        self.assertRegex(screen, rb" Next: " + re.escape(BIDI_NAME.encode()))
        self.assertEqual(t.read_bytes(own / "out.txt"), LRI + b"hi" + PDI + b"\n")
        log = t.read_bytes(own / "jobs.log")
        self.assertIsNone(BIDI.search(log), log)
        self.assertIn(b" TPLT Executing " + BIDI_COMMAND.encode() + b"\r\n", log)
        self.assertIn(b" Next: " + BIDI_NAME.encode(), log)

    def test_the_checker_warns_and_its_listing_status_and_crontab_comments_escape_them(self):
        own = planted_events(BIDI_EVENTS)
        check = u.run_as(u.VICTIM, ["tempolet-check", "events.cfg", "--next", "1"], cwd=own)
        self.assertEqual(check.returncode, 0, check)
        self.assertIn(b"Line 2, Warning: the name holds control characters (\\342\\200\\256)",
                      check.stdout)
        self.assertIn(b"Line 2, Warning: the command holds control characters "
                      b"(\\342\\201\\246, \\342\\201\\251)", check.stdout)
        self.assertIn(b"  1 " + BIDI_NAME.encode(), check.stdout)
        status = u.run_as(u.VICTIM, ["tempolet-check", "--status", "events.cfg"], cwd=own)
        self.assertEqual(status.returncode, 0, status)
        self.assertIn(b"1  " + BIDI_NAME.encode(), status.stdout)
        cron = u.run_as(u.VICTIM, ["tempolet-check", "--export-crontab", "events.cfg"], cwd=own)
        self.assertEqual(cron.returncode, 0, cron)
        for out in (check.stdout + check.stderr, status.stdout, cron.stderr):
            self.assertIsNone(BIDI.search(out), out)
        self.assertIn(b"# Line 2, event 1 " + BIDI_NAME.encode() + b"\n", cron.stdout)
        # The crontab is what cron runs: its command keeps the bytes.
        self.assertIn(b"; echo " + LRI + b"hi" + PDI + b" > out.txt\n", cron.stdout)

    def test_the_json_and_the_systemd_export_escape_them(self):
        own = planted_events(BIDI_EVENTS)
        name = "Tidy \u202ex/~ fr- mr"
        for args in (["--json", "--next", "1"], ["--status", "--json"]):
            with self.subTest(args=args):
                r = u.run_as(u.VICTIM, ["tempolet-check", "events.cfg"] + args, cwd=own)
                self.assertEqual(r.returncode, 0, r)
                self.assertIsNone(BIDI.search(r.stdout), r.stdout)
                self.assertIn(b'"name":"Tidy \\u202ex/~ fr- mr"', r.stdout)
                self.assertIn(name, [json.loads(line).get("name") for line in r.stdout.splitlines()])
        # Units in a directory whose name turns the commands printed to link them.
        units = own / ("units" + RLO.decode())
        r = u.run_as(u.VICTIM, ["tempolet-check", "--export-systemd", units, "events.cfg"], cwd=own)
        self.assertEqual(r.returncode, 0, r)
        self.assertIsNone(BIDI.search(r.stdout + r.stderr), r.stdout)
        self.assertIn(b"        $'%s/units\\xe2\\x80\\xae/tempolet-events-tidy-x-fr-mr.timer'"
                      % str(own).encode(), r.stdout)
        service = t.read_bytes(units / "tempolet-events-tidy-x-fr-mr.service")
        self.assertIn(b'\nDescription=Tempolet "Tidy ?x/~ fr- mr" (events.cfg)\n', service)
        # What systemd runs keeps the bytes, as the crontab does.
        self.assertIn(b'\nExecStart=/bin/sh -c "echo ' + LRI + b"hi" + PDI + b' > out.txt"\n',
                      service)
        shown = service.replace(b"\nExecStart=", b"\n").split(b"\n/bin/sh")[0]
        for unit in (shown, t.read_bytes(units / "tempolet-events-tidy-x-fr-mr.timer"),
                     t.read_bytes(units / "tempolet-events.README")):
            self.assertIsNone(BIDI.search(unit), unit)


class ControlsInARecord(t.unittest.TestCase):
    def test_output_is_kept_escaped_so_that_grep_reads_it_and_no_header_is_forged(self):
        own = u.private_dir(u.VICTIM)
        record = own / "runs.log"
        forged = "2026-01-01T00:00:00+0000 2026-01-01T00:00:01+0000 exit=0 forged"
        r = u.run_as(u.VICTIM, ["tempolet-run", "printf", "a\\000b\\r%s\\n\\tc\\033[1m\\n" % forged],
                     env={"TEMPOLET_RUN_LOG": record})
        self.assertEqual(r.returncode, 0, r)
        data = t.read_bytes(record)
        self.assertIsNone(CONTROLS.search(data), data)
        lines = data.decode().split("\n")
        self.assertEqual(lines[1:], ["  a\\000b\\r" + forged, "  \tc\\033[1m", ""])
        self.assertEqual([line for line in lines if line and not line.startswith(" ")],
                         lines[:1], "one header only")
        grep = subprocess.run(["grep", "forged", str(record)], capture_output=True,
                              env={"LC_ALL": "C.UTF-8"})
        self.assertEqual(grep.stdout.decode().split("\n"), [lines[0], lines[1], ""])


class TornRecord(t.unittest.TestCase):
    def test_a_record_cut_short_is_ended_and_said_so(self):
        own = u.private_dir(u.VICTIM)
        cut = b"2026-01-01T00:00:00+0000 2026-01-01T00:00:05+0000 exit=0 big\n  line one\n  line tw"
        record = u.make_file(u.VICTIM, own / "runs.log", cut, 0o600)
        r = u.run_as(u.VICTIM, ["tempolet-run", "echo", "next"], env={"TEMPOLET_RUN_LOG": record})
        self.assertEqual(r.returncode, 0, r)
        data = t.read_bytes(record)
        self.assertTrue(data.startswith(cut + b"\n  [the record above was cut short]\n"), data)
        self.assertRegex(data[len(cut):].decode(),
                         r"^\n  \[the record above was cut short\]\n\S+ \S+ exit=0 echo next # bytes=7\n"
                         r"  next\n$")


if __name__ == "__main__":
    t.main()
