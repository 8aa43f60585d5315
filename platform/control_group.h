#pragma once
// Where a process stands among the services of systemd: its control group,
// whose last name is the unit it runs in ("tempolet@jobs.service").

#include <sys/types.h>

#include <string>

namespace tempolet {

// The control group of the process `pid` in systemd's hierarchy (the unified
// one, "0::PATH" in /proc/PID/cgroup, or the "name=systemd" one of the older
// layout), such as "/system.slice/system-tempolet.slice/tempolet@jobs.service",
// in `path`. Gives 0, or -1 when it cannot be told (no such process, no /proc,
// no such hierarchy).
int controlGroupOf(pid_t pid, std::string& path);

// The number of the user this process runs as, to tell whether a user's
// service manager (user@NUMBER.service) is its own.
unsigned long currentUserId();

}  // namespace tempolet
