"""Two real local users for the tests of safety among users: a victim, who
runs the programs, and a planter, who prepares files in places that both may
write. The users are made when the module is imported and removed when the
interpreter ends; without root or useradd the test file is skipped (77) with
a message. None of these tests relies on fs.protected_symlinks,
protected_regular or protected_fifos: they are meant to pass with all three
off, as they are on the test machine (and to pass with them on as well).

Module values
  VICTIM, PLANTER   User tuples: .name, .uid, .gid, .home (Path)

Functions
  require_two_users()
      Makes the two users, or skips the whole file (exit 77) with the reason.
      Call it at import time, after tempolet_e2e.require().
  as_user(user, program, faketime=False)
      argv that runs the built `program` (a name, or an absolute path of any
      other program) as `user`, with its groups; the built programs are run
      from a copy every user may run. With faketime=True libfaketime is
      loaded by the program itself, not by the switch of user.
  user_env(user, env=None)
      Environment entries for a program of `user`: HOME, USER, LOGNAME and
      XDG_STATE_HOME unset, plus `env`.
  run_as(user, argv, env=None, cwd=None, stdin=None, timeout=120)
      subprocess.CompletedProcess (bytes) of `argv` (argv[0] a built program's
      name or a path) run as `user` in the clean environment of the harness.
  group_member(user)
      A third user whose primary group is the group of `user`, without being
      listed in it (useradd -N -g), as a shared account often is; made on the
      first call and removed with the others. Skips (77) where it cannot.
  shared_dir(mode=0o1777, owner=None)
      A fresh directory owned by `owner` (root when None) with `mode`: by
      default sticky and writable by everyone, as /tmp is.
  private_dir(user)
      A fresh directory in the home of `user`, owned by it, mode 0755.
  make_file(user, path, data, mode=0o644)
      Writes `data` (bytes) to `path` and gives it to `user`.
  symlink(user, target, path)
      A symbolic link at `path` to `target`, owned by `user` (as the planter
      makes it, with its own rights).
  hold_lock(user, path, shared=False)
      Context manager: a process of `user` that opens `path` for reading and
      holds an exclusive flock(2) on it (a shared one with shared=True) until
      the block ends (anyone who may read a file may lock it).
  snapshot(paths), compare(test, before)
      The bytes (None: missing) of each path; then a check that each is as it
      was, byte for byte.
"""

import atexit
import collections
import contextlib
import os
import pathlib
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

import fault_helpers as fh
import tempolet_e2e as t

User = collections.namedtuple("User", "name uid gid home")
VICTIM = None
PLANTER = None
_made = []


def _useradd(name, group=None):
    # Concurrent test files make users at once; useradd refuses while another
    # holds the lock on /etc/passwd.
    grouping = ["--user-group"] if group is None else ["--no-user-group", "--gid", str(group)]
    for _ in range(100):
        r = subprocess.run(["useradd", "--create-home"] + grouping + ["--shell", "/bin/sh",
                            "--no-log-init", name], capture_output=True, text=True)
        if r.returncode == 0:
            return None
        if "lock" not in r.stderr:
            return r.stderr.strip()
        time.sleep(0.1)
    return "useradd: /etc/passwd stayed locked"


def _userdel(name):
    for _ in range(100):
        r = subprocess.run(["userdel", "--remove", name], capture_output=True, text=True)
        if "lock" not in r.stderr:
            return
        time.sleep(0.1)


def _skip(reason):
    print("skipped: cannot make two users (%s)" % reason)
    sys.exit(t.SKIP)


def require_two_users():
    global VICTIM, PLANTER
    if os.geteuid() != 0:
        _skip("not root")
    for tool in ("useradd", "userdel", "setpriv"):
        if shutil.which(tool) is None:
            _skip("no %s" % tool)
    users = []
    for role in ("v", "p"):
        name = "tplt%s%d" % (role, os.getpid())
        problem = _useradd(name)
        if problem is not None:
            _skip(problem)
        _made.append(name)
        entry = pwd.getpwnam(name)
        home = pathlib.Path(entry.pw_dir)
        os.chmod(home, 0o755)  # the planter may look in, as on many systems
        users.append(User(name, entry.pw_uid, entry.pw_gid, home))
    VICTIM, PLANTER = users


_members = {}


def group_member(user):
    if user.name not in _members:
        name = "tplt%s%d" % ("g" if user is VICTIM else "h", os.getpid())
        problem = _useradd(name, user.gid)
        if problem is not None:
            _skip(problem)
        _made.append(name)
        entry = pwd.getpwnam(name)
        _members[user.name] = User(name, entry.pw_uid, entry.pw_gid, pathlib.Path(entry.pw_dir))
    return _members[user.name]


@atexit.register
def _remove_users():
    for name in reversed(_made):  # a group member before the owner of its group
        _userdel(name)


def as_user(user, program, faketime=False):
    path = program if os.path.isabs(str(program)) else fh.copy_for_everyone(program)
    argv = ["setpriv", "--reuid=%d" % user.uid, "--regid=%d" % user.gid, "--init-groups"]
    if faketime:
        argv += ["/usr/bin/env", "LD_PRELOAD=" + t.FAKETIME_LIB]
    return argv + [str(path)]


def user_env(user, env=None):
    entries = {"HOME": str(user.home), "USER": user.name, "LOGNAME": user.name,
               "XDG_STATE_HOME": None, "TEMPOLET_RUN_LOG": None, "TMPDIR": None}
    entries.update(env or {})
    return entries


def run_as(user, argv, env=None, cwd=None, stdin=None, timeout=120):
    full = as_user(user, argv[0]) + [str(a) for a in argv[1:]]
    return subprocess.run(full, cwd=cwd, env=fh.clean_env(user_env(user, env)), input=stdin,
                          capture_output=True, timeout=timeout * t.SLOW)


def shared_dir(mode=0o1777, owner=None):
    path = t.scratch_dir("tempolet-shared-")
    if owner is not None:
        os.chown(path, owner.uid, owner.gid)
    os.chmod(path, mode)
    return path


def private_dir(user):
    path = pathlib.Path(tempfile.mkdtemp(prefix="tempolet-own-", dir=user.home))
    os.chown(path, user.uid, user.gid)
    os.chmod(path, 0o755)
    return path


def make_file(user, path, data, mode=0o644):
    path = pathlib.Path(path)
    path.write_bytes(data)
    os.chown(path, user.uid, user.gid)
    os.chmod(path, mode)
    return path


def symlink(user, target, path):
    os.symlink(str(target), str(path))
    os.lchown(str(path), user.uid, user.gid)
    return pathlib.Path(path)


_HOLDER = """
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
fcntl.flock(fd, fcntl.LOCK_SH if sys.argv[2] == "shared" else fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()
"""


@contextlib.contextmanager
def hold_lock(user, path, shared=False):
    argv = as_user(user, shutil.which("python3")) + ["-c", _HOLDER, str(path),
                                                      "shared" if shared else "exclusive"]
    holder = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              env=fh.clean_env(user_env(user)))
    try:
        line = holder.stdout.readline()
        if line != b"held\n":
            raise AssertionError("the lock on %s was not taken: %r" % (path, line))
        yield holder
    finally:
        if not holder.stdin.closed:
            holder.stdin.close()
        holder.stdout.close()
        holder.wait(30)


def snapshot(paths):
    return {str(p): t.read_bytes(p) for p in paths}


def compare(test, before):
    for path, data in before.items():
        test.assertEqual(t.read_bytes(path), data, "%s changed" % path)
