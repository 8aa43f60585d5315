# What the test command needs, and installing what is missing where this user
# may (as root, with apt-get). Sourced by scripts/test.sh.
#   list_needs       the Debian packages of what is missing, one a line
#   install_needs    installs them, or names them when it cannot; gives 1 when
#                    apt-get failed (its own message is shown)

# apt and dpkg hold these with fcntl locks while they work; /proc/locks lists
# such locks by the inode of their file.
apt_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
  /var/cache/apt/archives/lock)
apt_wait_seconds=${TEMPOLET_APT_WAIT:-900}

list_needs() {
  command -v cmake >/dev/null || echo cmake
  # CMake's generator needs its build tool, which Debian's cmake only recommends.
  case "${CMAKE_GENERATOR:-}" in
    *Ninja*) command -v ninja >/dev/null || echo ninja-build ;;
    *) command -v make >/dev/null || echo make ;;
  esac
  command -v g++ >/dev/null || echo g++
  command -v python3 >/dev/null || echo python3
  command -v strace >/dev/null || echo strace  # counts the system calls of tempolet-check
  [ -f /usr/include/gtest/gtest.h ] || echo libgtest-dev
  [ -f /usr/include/benchmark/benchmark.h ] || echo libbenchmark-dev
  command -v faketime >/dev/null || echo faketime
  command -v groff >/dev/null || echo groff
  command -v clang++ >/dev/null || echo clang
  command -v clang-format >/dev/null || echo clang-format
  # For the install and package tests: unit checks, completion, the .deb and its lint.
  command -v systemd-analyze >/dev/null || echo systemd
  command -v man >/dev/null || echo man-db
  [ -f /usr/share/bash-completion/bash_completion ] || echo bash-completion
  command -v dpkg-shlibdeps >/dev/null || echo dpkg-dev
  command -v lintian >/dev/null || echo lintian
  [ -x /usr/sbin/logrotate ] || echo logrotate  # the package's logrotate file is read by it
  [ -x /usr/sbin/cron ] || echo cron  # the crontab exports run under Debian's own cron
  command -v setfacl >/dev/null || echo acl  # directories that an ACL shares with another user
}

# Whether another apt or dpkg holds one of their locks right now.
apt_busy() {
  local lock inode
  for lock in "${apt_locks[@]}"; do
    inode=$(stat -c %i "$lock" 2>/dev/null) || continue
    # A line of /proc/locks: "1: POSIX  ADVISORY  WRITE PID MAJOR:MINOR:INODE START END"
    grep -qE "[0-9a-f]+:[0-9a-f]+:$inode " /proc/locks 2>/dev/null && return 0
  done
  return 1
}

# Waits while another apt works (an install, or a fresh machine's first boot
# updating itself), up to apt_wait_seconds.
wait_for_apt() {
  local waited=0
  while apt_busy; do
    if [ "$waited" -eq 0 ]; then
      echo "Waiting for another apt or dpkg to finish..."
    fi
    if [ "$waited" -ge "$apt_wait_seconds" ]; then
      echo "apt is still busy after ${waited}s; run the tests again when it is done" >&2
      return 1
    fi
    sleep 5
    waited=$((waited + 5))
  done
}

# Runs apt-get "$@" once apt is free, again when another apt took its lock
# meanwhile; any other failure is apt-get's to explain, and ends the attempts.
apt_get_when_free() {
  local attempt
  for attempt in 1 2 3; do
    wait_for_apt || return 1
    if DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$apt_wait_seconds" \
      "$@"; then
      return 0
    fi
    apt_busy || return 1
  done
  return 1
}

install_needs() {
  local need
  mapfile -t need < <(list_needs)
  [ ${#need[@]} -gt 0 ] || return 0
  if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
    echo "Missing (install them, then run again): ${need[*]}" >&2
    return 0
  fi
  echo "Installing: ${need[*]}"
  if ! apt_get_when_free update -qq; then
    echo "apt-get update failed (see above); nothing was installed" >&2
    return 1
  fi
  if ! apt_get_when_free install -y -qq "${need[@]}" >/dev/null; then
    echo "apt-get install ${need[*]} failed" >&2
    return 1
  fi
}
