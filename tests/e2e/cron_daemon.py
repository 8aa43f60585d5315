"""Debian's cron daemon and crontab(1), run by a test where the machine's own cron cannot see.

Each run is a mount namespace of its own (unshare): the spool /var/spool/cron/crontabs,
/etc/cron.d, /etc/crontab and /run (the daemon's pid file) are empty private copies there,
so the crontab installed is the only one the daemon reads, and a cron daemon of the machine,
if there is one, neither sees it nor is seen. The daemon runs in its foreground mode (-f)
and is ended by the test; libfaketime starts its clock a few seconds before the minute a job
waits for. Needs root (cron runs a crontab as its user; the namespace needs CAP_SYS_ADMIN)
and the Debian package cron.
"""

import os
import pathlib
import shutil
import signal
import subprocess
import time

import tempolet_e2e as t

CRON = "/usr/sbin/cron"
CRONTAB = "/usr/bin/crontab"
DEBIAN_PACKAGE = "/var/lib/dpkg/info/cron.list"

# Run inside the namespace: private spool and configuration, then crontab(1) on $TAB, then,
# unless $INSTALL_ONLY, the daemon under the fake clock.
_SETUP = r"""
set -e
mount -t tmpfs -o mode=0755 tmpfs /var/spool/cron
mkdir -m 1730 /var/spool/cron/crontabs
chgrp crontab /var/spool/cron/crontabs
if [ -d /etc/cron.d ]; then mount -t tmpfs -o mode=0755 tmpfs /etc/cron.d; fi
if [ -f /etc/crontab ]; then mount --bind "$EMPTY" /etc/crontab; fi
mount -t tmpfs -o mode=0755 tmpfs /run
set +e
crontab "$TAB"
status=$?
echo "crontab status $status"
[ "$status" = 0 ] && [ -z "$INSTALL_ONLY" ] || exit "$status"
exec env LD_PRELOAD="$FAKE_PRELOAD" FAKETIME="$FAKE_TIME" FAKETIME_DONT_RESET=1 \
    "$CRON" -f -L 15
"""


def unavailable():
    """Why Debian's cron cannot be run privately here, or None."""
    if os.geteuid() != 0:
        return "Debian's cron runs a crontab as its user: needs root"
    if not (os.access(CRON, os.X_OK) and os.access(CRONTAB, os.X_OK)
            and os.path.exists(DEBIAN_PACKAGE)):
        return "Debian's cron is not installed (Debian package cron)"
    if not os.path.isdir("/var/spool/cron") or not shutil.which("unshare"):
        return "no /var/spool/cron or no unshare"
    if not t.have_faketime():
        return "libfaketime not installed"
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                       capture_output=True, timeout=30)
    if r.returncode != 0:
        return "cannot make a mount namespace: " + r.stderr.decode(errors="replace").strip()
    return None


def _env(tab, start=None, install_only=False, tz="UTC"):
    empty = t.scratch_dir() / "crontab"
    empty.write_text("")
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "FAKETIME")}
    env.update({"TAB": str(tab), "EMPTY": str(empty), "CRON": CRON, "TZ": tz,
                "FAKE_PRELOAD": t.FAKETIME_LIB, "FAKE_TIME": "@" + (start or "2000-01-01 00:00:00"),
                "INSTALL_ONLY": "1" if install_only else ""})
    return env


def _write_tab(text):
    tab = t.scratch_dir() / "crontab.txt"
    tab.write_bytes(text if isinstance(text, bytes) else text.encode("latin-1"))
    return tab


def install(text):
    """crontab(1) of Debian on `text` in a private spool: (exit status, what it printed)."""
    tab = _write_tab(text)
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", _SETUP],
                       env=_env(tab, install_only=True), capture_output=True, timeout=120)
    return r.returncode, (r.stdout + r.stderr).decode("latin-1")


class Daemon:
    """Debian's cron on the crontab `text` (installed by crontab(1) as root), its clock
    started at `start` ("YYYY-MM-DD HH:MM:SS", local time of `tz`, its time zone). A context
    manager; ends the daemon."""

    def __init__(self, text, start, tz="UTC"):
        tab = _write_tab(text)
        self.log = t.scratch_dir() / "cron.log"
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(
                ["unshare", "--mount", "--propagation", "private", "sh", "-c", _SETUP],
                env=_env(tab, start, tz=tz), stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True)
        installed = t.wait_until(lambda: b"crontab status" in self.log.read_bytes()
                                 or self.process.poll() is not None, 60)
        assert installed and b"crontab status 0" in self.log.read_bytes(), self.output()

    def output(self):
        return self.log.read_bytes().decode("latin-1")

    def wait_for(self, paths, timeout=30):
        """Waits until every path exists and has stopped growing; gives their bytes."""
        paths = [pathlib.Path(p) for p in paths]
        done = t.wait_until(lambda: all(p.exists() for p in paths), timeout)
        assert done, "cron did not run them: %s\n%s" % (
            [str(p) for p in paths if not p.exists()], self.output())
        time.sleep(0.5)  # a job may still be writing
        return {p.name: p.read_bytes() for p in paths}

    def close(self):
        if self.process.poll() is None:
            # The daemon and the jobs it started share its session.
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
