"""A systemd user manager of a test's own, where the machine's systemd may not run at all.

systemd --user starts only on a system booted with systemd, which it tells by the directory
/run/systemd/system: where that is missing (a container), a private mount namespace (unshare)
gets an empty /run/systemd with it, and nothing else changes. The manager runs as root with a
scratch home and runtime directory of its own, so it reads no unit of the machine's users, and
its default unit is basic.target, so it starts nothing but what a test asks for. systemctl
--user talks to it through its private socket in that runtime directory. Needs root (the
namespace needs CAP_SYS_ADMIN), unshare and systemd.
"""

import os
import shutil
import signal
import subprocess

import tempolet_e2e as t

SYSTEMD = "/lib/systemd/systemd"

_START = r"""
set -e
if [ ! -d /run/systemd/system ]; then
    mkdir -p /run/systemd 2>/dev/null || true
    mount -t tmpfs -o mode=0755 tmpfs /run/systemd
    mkdir /run/systemd/system
fi
exec "$SYSTEMD" --user --unit=basic.target --log-target=console --log-level=warning
"""


def unavailable():
    """Why no user manager can be started here, or None."""
    if os.geteuid() != 0:
        return "a private mount namespace for the user manager needs root"
    if not (os.access(SYSTEMD, os.X_OK) and shutil.which("systemctl")
            and shutil.which("unshare")):
        return "systemd, systemctl or unshare is not installed"
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                       capture_output=True, timeout=30)
    if r.returncode != 0:
        return "cannot make a mount namespace: " + r.stderr.decode(errors="replace").strip()
    return None


class Manager:
    """A running systemd --user; a context manager that ends it."""

    def __init__(self):
        root = t.scratch_dir("tempolet-manager-")
        self.home = root / "home"
        self.runtime = root / "run"
        self.home.mkdir()
        self.runtime.mkdir(mode=0o700)
        self.env = dict(os.environ, HOME=str(self.home), XDG_RUNTIME_DIR=str(self.runtime),
                        SYSTEMD=SYSTEMD)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                     "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.log = root / "manager.log"
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(
                ["unshare", "--mount", "--propagation", "private", "sh", "-c", _START],
                env=self.env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        ready = t.wait_until(lambda: self.process.poll() is not None
                             or self.systemctl("show-environment").returncode == 0, 30)
        assert ready and self.process.poll() is None, self.log.read_text(errors="replace")

    def systemctl(self, *args):
        return subprocess.run(["systemctl", "--user", *args], env=self.env, capture_output=True,
                              text=True, timeout=60)

    def shell(self, script):
        """`script` run by bash in the manager's environment: (exit status, its output)."""
        r = subprocess.run(["bash", "-c", script], env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, timeout=120)
        return r.returncode, r.stdout

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        # SIGTERM has the manager stop its units and end.
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(30)
