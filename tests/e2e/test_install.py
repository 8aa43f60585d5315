#!/usr/bin/env python3
"""Installing: the layout below a prefix and DESTDIR, the systemd units (checked
with systemd-analyze and started the way their ExecStart says, standard input
from /dev/null), the bash completion as bash-completion finds it, and a build
that needs neither GoogleTest nor Google Benchmark."""

import os
import pathlib
import pty
import re
import select
import shutil
import signal
import subprocess
import time
import unittest

import tempolet_e2e as t
from tempolet_e2e import TIME

t.require("tempolet", "tempolet-check", "tempolet-run")

CMAKE = os.environ.get("TEMPOLET_CMAKE") or shutil.which("cmake")
SYSTEMD = next((p for p in ("/lib/systemd/systemd", "/usr/lib/systemd/systemd")
                if os.access(p, os.X_OK)), None)
SOURCE = pathlib.Path(__file__).resolve().parent.parent.parent
PROGRAMS = ["tempolet", "tempolet-check", "tempolet-run"]
PLAIN_INSTALL = sorted(
    ["bin/" + p for p in PROGRAMS]
    + ["share/man/man1/%s.1" % p for p in PROGRAMS] + ["share/man/man5/tempolet.cfg.5"]
    + ["share/doc/tempolet/" + f for f in ("README.md", "CHANGELOG.md", "LICENSE",
                                           "examples/events.cfg", "examples/note.sh")]
    + ["lib/systemd/system/tempolet@.service", "lib/systemd/user/tempolet@.service"]
    + ["share/bash-completion/completions/" + p for p in PROGRAMS])

if not CMAKE:
    print("skipped: cmake not found")
    raise SystemExit(t.SKIP)


def scratch():
    return t.scratch_dir("tempolet-install-")


def install(prefix, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir is not None:
        env["DESTDIR"] = str(destdir)
    subprocess.run([CMAKE, "--install", str(t.BIN_DIR), "--prefix", str(prefix)], env=env,
                   check=True, capture_output=True, timeout=120)


def files_below(root):
    return sorted(str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir())


def unit_settings(path, wanted="[Service]"):
    """The settings of one section of a unit file: name -> list of values."""
    settings, section = {}, None
    for line in path.read_text().splitlines():
        line = line.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("["):
            section = line
        elif section == wanted:
            name, value = line.split("=", 1)
            settings.setdefault(name, []).append(value)
    return settings


def expand(value, specifiers):
    return re.sub(r"%(.)", lambda m: specifiers[m.group(1)], value)


class Layout(unittest.TestCase):
    def test_prefix_and_destdir_are_honoured(self):
        prefix = scratch()
        install(prefix)
        self.assertEqual(files_below(prefix), PLAIN_INSTALL)
        for program in PROGRAMS:
            self.assertTrue(os.access(prefix / "bin" / program, os.X_OK))

        stage = scratch()
        install("/opt/tempolet", destdir=stage)
        self.assertEqual(files_below(stage / "opt/tempolet"), PLAIN_INSTALL)
        self.assertEqual(files_below(stage), ["opt/tempolet/" + f for f in PLAIN_INSTALL])
        for unit in ("system", "user"):
            text = (stage / "opt/tempolet/lib/systemd" / unit / "tempolet@.service").read_text()
            # The units name the programs where they will be, not where they were staged.
            self.assertRegex(text, r"\nExecStart=/opt/tempolet/bin/tempolet ")
            self.assertIn("BatchFile /opt/tempolet/bin/tempolet-run", text)
            self.assertNotIn(str(stage), text)


    @unittest.skipUnless(t.have_faketime(), "libfaketime not installed")
    def test_a_copy_of_the_installed_example_runs_its_events_and_the_readme_names_them(self):
        prefix = scratch()
        install(prefix)
        doc = prefix / "share/doc/tempolet"
        readme = (doc / "README.md").read_text()
        note = readme.split("\n\n", 1)[0]
        self.assertIn("installed in %s/bin" % prefix, note)
        copy = "cp %s/examples/events.cfg ~/.config/tempolet/example.cfg" % doc
        self.assertIn(copy, note)
        # The quick start's copy too, not the package's path.
        quick_start = readme[readme.index("\n## Quick start\n"):readme.index("\n## The event file\n")]
        self.assertIn(copy, quick_start)
        with t.make_event_dir((doc / "examples/events.cfg").read_text()) as d:
            self.assertEqual(t.run_check([d.events]).returncode, 0)
            with t.start_tempolet(d, faketime="2024-03-08 00:00:30") as p:
                for n in (1, 2):  # through the batch file
                    mark = p.event_prompt("%d\r" % n)
                    p.wait_for(TIME + r" Executing [\s\S]*?\n\n" + TIME + " Next: ", since=mark)
                p.alt("x")
                self.assertEqual(p.wait_exit(), 1)
                self.assertNotRegex(p.text(), "not found|No such file|denied")
            out = t.read_bytes(d.file("tempolet-example.out")).decode().splitlines()
        self.assertEqual([line.split(" ", 2)[2] for line in out],
                         ["first day of a quarter", "the 1st and the 15th"])


class Units(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = scratch()
        install(cls.prefix)

    def unit(self, kind):
        return self.prefix / "lib/systemd" / kind / "tempolet@.service"

    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd-analyze not installed")
    def test_systemd_analyze_verify_finds_nothing_to_report(self):
        runtime = scratch()
        os.chmod(runtime, 0o700)
        env = dict(os.environ, MANPATH=str(self.prefix / "share/man"), XDG_RUNTIME_DIR=str(runtime))
        # Documentation= is checked too, where man is there: its pages must be the installed ones.
        man = [] if shutil.which("man") else ["--man=no"]
        for kind, options in (("system", []), ("user", ["--user"])):
            with self.subTest(unit=kind):
                result = subprocess.run(["systemd-analyze"] + options + man
                                        + ["verify", str(self.unit(kind))],
                                        env=env, capture_output=True, text=True, timeout=120)
                self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    @unittest.skipUnless(SYSTEMD and shutil.which("setpriv"), "systemd not installed")
    def test_systemd_itself_puts_the_user_units_records_below_local_state(self):
        # Before systemd 254 a user manager's %S is ~/.config: the records must
        # be where tempolet-check --status and the README look, whatever the
        # version says.
        home = scratch()
        units = home / "units"
        units.mkdir()
        shutil.copy(self.unit("user"), units)
        os.chown(home, 65534, 65534)
        os.chmod(home, 0o755)
        env = dict(os.environ, HOME=str(home), XDG_RUNTIME_DIR=str(home),
                   SYSTEMD_UNIT_PATH=str(units) + ":")
        env.pop("XDG_STATE_HOME", None)
        r = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                            SYSTEMD, "--test", "--user", "--unit=tempolet@jobs.service"],
                           env=env, capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            self.skipTest("systemd --test cannot load units here: " + r.stderr[-300:])
        section = r.stdout.split("-> Unit tempolet@jobs.service:", 1)[1].split("\t-> Unit ")[0]
        self.assertIn("\tEnvironment: TEMPOLET_RUN_LOG=%s/.local/state/tempolet/jobs.runs.log\n"
                      % home, section)

    def test_the_units_start_tempolet_unattended_and_count_its_sigterm_end_as_success(self):
        for kind in ("system", "user"):
            with self.subTest(unit=kind):
                self.start_as_unit_says(kind)

    def test_the_units_reload_the_event_file_by_their_exec_reload(self):
        for kind in ("system", "user"):
            with self.subTest(unit=kind):
                self.reload_as_unit_says(kind)

    def prepare_as_unit_says(self, kind, events_text):
        """The unit's settings, and its ExecStart's argv, environment and working
        directory, with an event file of `events_text` where ExecStart names it."""
        self.unit_path = self.unit(kind)
        settings = unit_settings(self.unit_path)
        root = scratch()
        home = root / "home"
        specifiers = {"i": "jobs", "E": str(root / "config"), "L": str(root / "log"),
                      "S": str(root / "state"), "h": str(home), "%": "%"}
        for name in ("LogsDirectory", "StateDirectory"):
            for value in settings.get(name, []):
                base = specifiers["L" if name == "LogsDirectory" else "S"]
                pathlib.Path(base, expand(value, specifiers)).mkdir(parents=True)
        env = {"HOME": home}
        for value in settings.get("Environment", []):
            name, value = expand(value, specifiers).split("=", 1)
            env[name] = value
        home.mkdir()
        argv = expand(settings["ExecStart"][0], specifiers).split()
        events = pathlib.Path(argv[1])
        events.parent.mkdir(parents=True)
        events.write_text(events_text % {"run": self.prefix / "bin/tempolet-run"})
        self.assertEqual(settings["WorkingDirectory"][0].lstrip("-"), "~")
        self.specifiers = specifiers
        return settings, argv, env, home, events

    def start_as_unit_says(self, kind):
        settings, argv, env, home, events = self.prepare_as_unit_says(
            kind, 'BatchFile %(run)s\n"Hourly" All 12:00 "echo from the unit"\n')
        self.assertEqual(settings["StandardInput"], ["null"])
        self.assertEqual(settings["KillSignal"], ["SIGTERM"])
        self.assertEqual(settings["KillMode"], ["mixed"])
        self.assertEqual(settings["Restart"], ["on-failure"])
        if kind == "system":  # its log shows %NAME% values: not readable by all
            self.assertEqual(settings["LogsDirectoryMode"], ["0750"])
        self.check_before_start(settings, self.specifiers, home, env, events)
        with t.Program.start(argv, cwd=home, env=env, tty=False,
                             faketime="2024-03-08 11:59:58") as p:
            p.wait_for(r"Executing [^\n]*tempolet-run echo from the unit\n"
                       r"from the unit\n\n" + TIME + " Next: ")
            p.signal(signal.SIGTERM)
            code = p.wait_exit()
        self.assertIn(str(code), settings["SuccessExitStatus"][0].split())
        self.assertEqual(code, 1)
        record = t.read_bytes(env["TEMPOLET_RUN_LOG"]).decode()
        self.assertRegex(record, r"^2024-03-08T12:00:\S+ \S+ exit=0 echo from the unit"
                                 r" # event=1 name=Hourly file=%s due=2024-03-08T12:00:00\+0000"
                                 r" bytes=16\n"
                                 r"  from the unit\n$" % re.escape(os.path.realpath(events)))
        self.assertEqual(sorted(p.name for p in events.parent.iterdir()), ["jobs.cfg"])
        self.failed_starts_end_for_good(settings, argv, home, env, events)

    def check_before_start(self, settings, specifiers, home, env, events):
        """ExecStartPre runs tempolet-check on the event file, its failure
        ignored ("-"), so that its complaints and warnings reach the journal."""
        pre = settings.get("ExecStartPre", [])
        self.assertEqual(len(pre), 1, "no check before the start")
        self.assertTrue(pre[0].startswith("-"), "a failing check must not stop the start")
        argv = expand(pre[0][1:], specifiers).split()
        self.assertEqual(argv, [str(self.prefix / "bin/tempolet-check"), str(events)])
        good = events.read_bytes()
        events.write_bytes(good + b'"Typo" Mon-Fri 07:00 x\n')
        result = subprocess.run(argv, cwd=home, env=env, capture_output=True, text=True,
                                timeout=60)
        events.write_bytes(good)
        self.assertEqual(result.returncode, 1)
        self.assertIn('Line 3, Error in Event: "Typo" Mon-Fri 07:00 x\n', result.stdout)

    def failed_starts_end_for_good(self, settings, argv, home, env, events):
        """A start that cannot succeed until someone acts (no event file, exit
        2; another copy running, exit 4) is not restarted, and other failures
        are restarted a few times only."""
        prevented = settings["RestartPreventExitStatus"][0].split()
        limits = unit_settings(self.unit_path, "[Unit]")
        self.assertIn("StartLimitIntervalSec", limits)
        self.assertIn("StartLimitBurst", limits)
        with t.Program.start(argv, cwd=home, env=env, tty=False) as first:
            first.wait_for(r"Next: ")
            with t.Program.start(argv, cwd=home, env=env, tty=False) as second:
                busy = second.wait_exit()
            first.signal(signal.SIGTERM)
            self.assertEqual(first.wait_exit(), 1)
        events.unlink()
        with t.Program.start(argv, cwd=home, env=env, tty=False) as p:
            missing = p.wait_exit(60)
        self.assertEqual((busy, missing), (4, 2))
        for code in (busy, missing):
            self.assertIn(str(code), prevented)
        self.assertEqual(list(events.parent.iterdir()), [])

    def reload_as_unit_says(self, kind):
        settings, argv, env, home, events = self.prepare_as_unit_says(
            kind, 'BatchFile %(run)s\n"Removed" All 12:00 "echo removed"\n')
        with t.Program.start(argv, cwd=home, env=env, tty=False,
                             faketime="2024-03-08 11:59:40", speed=4) as p:
            p.wait_for(t.READY)
            events.write_text('BatchFile %s\n"Added" All 12:00 "echo added"\n'
                              % (self.prefix / "bin/tempolet-run"))
            reload = settings["ExecReload"][0].replace("$MAINPID", str(p.pid)).split()
            self.assertEqual(subprocess.run(reload, timeout=30).returncode, 0)
            p.wait_for(t.logged("Reloading Cfg") + r"\n" + TIME + ' Next: "Added"')
            p.wait_for(r"12:00:0\d Executing [^\n]*tempolet-run echo added\nadded\n\n"
                       + TIME + " Next: ", timeout=60)
            p.signal(signal.SIGTERM)
            self.assertEqual(p.wait_exit(), 1)
            self.assertNotIn("removed\n", p.text())
        self.assertRegex(t.read_bytes(env["TEMPOLET_RUN_LOG"]).decode(),
                         r"\A2024-03-08T12:00:\S+ \S+ exit=0 echo added # event=1 name=Added .* bytes=8\n"
                         r"  added\n\Z")


@unittest.skipIf(t.SANITIZED, "the completion scripts do not change with the build: the "
                 "normal build's suite tests them")
class Completion(unittest.TestCase):
    LOADER = "/usr/share/bash-completion/bash_completion"

    @classmethod
    def setUpClass(cls):
        cls.prefix = scratch()
        install(cls.prefix)

    def complete(self, line, files_in=None):
        """The completions bash offers for `line` (its last word), with the
        completion installed below a prefix and loaded as bash-completion loads
        it: by the program's name, from share/bash-completion of XDG_DATA_DIRS."""
        prefix = self.prefix
        words = line.split(" ")
        script = (". %s\n" % self.LOADER
                  + "if declare -F _comp_load >/dev/null; then _comp_load %s; else\n" % words[0]
                  + "  __load_completion %s; fi || exit 3\n" % words[0]
                  + "spec=$(complete -p %s) || exit 4\n" % words[0]
                  + 'function=${spec#*-F }; function=${function%% *}\n'
                  + "COMP_WORDS=(%s); COMP_CWORD=%d; COMP_LINE='%s'; COMP_POINT=%d\n"
                  % (" ".join("'%s'" % w for w in words), len(words) - 1, line, len(line))
                  + '"$function" %s "%s" "%s"\n' % (words[0], words[-1],
                                                     words[-2] if len(words) > 1 else "")
                  + 'printf "%s\\n" "${COMPREPLY[@]}"\n')
        env = dict(os.environ, XDG_DATA_DIRS=str(prefix / "share"),
                   BASH_COMPLETION_USER_DIR=str(prefix / "nowhere"))
        result = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], env=env,
                                cwd=files_in, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return [w for w in result.stdout.splitlines() if w]

    @unittest.skipUnless(os.path.exists(LOADER), "bash-completion not installed")
    def test_options_of_tempolet_check_and_file_names_for_the_event_file(self):
        self.assertEqual(self.complete("tempolet-check --n"), ["--next"])
        self.assertEqual(sorted(self.complete("tempolet-check jobs.cfg --")),
                         ["--calendar", "--export-crontab", "--export-systemd", "--from",
                          "--help", "--in-place", "--json", "--missed", "--next", "--records",
                          "--reorder", "--since", "--status", "--strict", "--version"])
        self.assertEqual(sorted(self.complete("tempolet-check --e")),
                         ["--export-crontab", "--export-systemd"])
        self.assertEqual(self.complete("tempolet-check jobs.cfg --next "), [])
        self.assertEqual(self.complete("tempolet-check jobs.cfg --missed --since "), [])
        # COMP_WORDS as bash breaks --export-crontab=c at its "=".
        self.assertEqual(sorted(self.complete("tempolet-check jobs.cfg --export-crontab = ")),
                         ["cronie", "debian"])
        self.assertEqual(self.complete("tempolet-check jobs.cfg --export-crontab = c"), ["cronie"])
        d = scratch()
        for name in ("jobs.cfg", "jolly.txt", "other.cfg"):
            (d / name).write_text("")
        (d / "journal").mkdir()
        self.assertEqual(sorted(self.complete("tempolet jo", files_in=d)),
                         ["jobs.cfg", "jolly.txt", "journal"])
        self.assertEqual(sorted(self.complete("tempolet-check jo", files_in=d)),
                         ["jobs.cfg", "jolly.txt", "journal"])
        self.assertEqual(self.complete("tempolet jobs.cfg o", files_in=d), [])
        self.assertEqual(self.complete("tempolet-check jobs.cfg --export-systemd jo", files_in=d),
                         ["journal"])
        self.assertEqual(sorted(self.complete("tempolet-check --status --records jo", files_in=d)),
                         ["jobs.cfg", "jolly.txt", "journal"])

    def typed(self, keys, wordbreaks=None):
        """What an interactive bash shows after `keys` are typed (a line and a TAB) at its
        prompt, with the installed completion loaded by bash-completion and readline listing
        every match at the first TAB; `wordbreaks` replaces COMP_WORDBREAKS."""
        setup = (". %s\nbind 'set show-all-if-ambiguous on'\nbind 'set bell-style none'\n"
                 % self.LOADER)
        if wordbreaks is not None:
            setup += "COMP_WORDBREAKS='%s'\n" % wordbreaks
        env = dict(os.environ, XDG_DATA_DIRS=str(self.prefix / "share"), TERM="dumb",
                   BASH_COMPLETION_USER_DIR=str(self.prefix / "nowhere"), PS1="READY$ ")
        pid, fd = pty.fork()
        if pid == 0:
            os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)
        try:
            os.write(fd, setup.encode() + b"echo SET''UP\n")
            self.read_until(fd, b"SETUP")
            os.write(fd, keys.encode())
            shown = self.read_until(fd, None, 2 * t.SLOW).decode()
            return shown.split(keys.rstrip("\t"), 1)[-1]
        finally:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(fd)

    @staticmethod
    def read_until(fd, mark, quiet=0.5):
        """What the terminal shows up to `mark` and the prompt after it, or, with no mark,
        until it stays quiet for `quiet` seconds."""
        out = b""
        deadline = time.monotonic() + 30 * t.SLOW
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], quiet)
            if not ready:
                if mark is None:
                    break
                continue
            try:
                out += os.read(fd, 4096)
            except OSError:
                break
            if mark is not None and mark in out and out.rstrip().endswith(b"READY$"):
                break
        return out

    @unittest.skipUnless(os.path.exists(LOADER), "bash-completion not installed")
    def test_export_crontab_offers_its_flavours_right_after_the_equals_sign(self):
        # The default COMP_WORDBREAKS breaks the word at "=", and one without "=" keeps it
        # whole: either way both flavours are listed at once, and a letter picks one.
        for breaks in (None, " \t\n\"'><;|&(:"):
            with self.subTest(wordbreaks=breaks):
                shown = self.typed("tempolet-check jobs.cfg --export-crontab=\t", breaks)
                self.assertRegex(shown, r"\ncronie\s+debian\s*\r?\n", shown)
                shown = self.typed("tempolet-check jobs.cfg --export-crontab=c\t", breaks)
                self.assertEqual(shown.replace("\x07", ""), "ronie ")

    @unittest.skipUnless(os.path.exists(LOADER), "bash-completion not installed")
    def test_options_of_tempolet_run_then_the_command_as_its_own(self):
        self.assertEqual(self.complete("tempolet-run --ti"), ["--time-limit="])
        self.assertEqual(self.complete("tempolet-run --time-limit 2h --o"), ["--on-failure="])
        self.assertEqual(self.complete("tempolet-run --time-limit "), [])
        self.assertEqual(self.complete("tempolet-run --on-failure = mail"), [],
                         "bash splits --on-failure=mail at the equals sign")
        for line in ("tempolet-run ech", "tempolet-run --time-limit = 2h ech",
                     "tempolet-run --kill-after 5s -- ech"):
            self.assertIn("echo", self.complete(line), line)
        d = scratch()
        (d / "jobs.cfg").write_text("")
        self.assertEqual(self.complete("tempolet-run --time-limit=2h cat jo", files_in=d),
                         ["jobs.cfg"])


@unittest.skipIf(t.SANITIZED, "it configures the sources afresh, the same in either suite: "
                 "the normal build's runs it")
class PlainBuild(unittest.TestCase):
    def test_configuring_needs_neither_googletest_nor_google_benchmark(self):
        build = scratch()
        result = subprocess.run(
            [CMAKE, "-S", str(SOURCE), "-B", str(build), "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
             "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"],
            capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        targets = subprocess.run([CMAKE, "--build", str(build), "--target", "help"],
                                 capture_output=True, text=True, timeout=300).stdout
        for program in PROGRAMS:
            self.assertIn("... " + program + "\n", targets)
        self.assertNotIn("tempolet_tests", targets)
        self.assertNotIn("tempolet_bench", targets)
        # Asked for, they must be there.
        result = subprocess.run(
            [CMAKE, "-S", str(SOURCE), "-B", str(build), "-DTEMPOLET_TESTS=ON",
             "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"], capture_output=True, text=True, timeout=300)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("GTest", result.stdout + result.stderr)


if __name__ == "__main__":
    t.main()
