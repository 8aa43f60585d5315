#pragma once
// Who holds a lock on a file, and since when that process runs: for a report
// on a busy flag that neither takes the flag's lock nor waits for it, and to
// tell a running scheduler's mark on its event file from another program's;
// and what environment a scheduler found so runs with.

#include <sys/types.h>
#include <ctime>
#include <string>
#include <vector>

namespace tempolet {

// Whether a process holds a lock on the file at `path`, as the system lists
// its locks (/proc/locks): 1 with the holder's process id in `pid` (0 when the
// system does not show it), 0 when none does or there is no such file, -1
// when the system's list cannot be read.
int lockHolder(const char* path, pid_t& pid);

// Whether a process of this user, other than this one, holds an open file's
// lock on the file at `path` and also a whole-file lock (flock) of its own,
// exclusive, on an open file whose name ends with `flagSuffix`: a running
// scheduler of the file with its mark and its busy flag. Found through the
// open files of the processes (/proc/PID/fdinfo); those of other users are
// never asked about. Gives 1 with that process's id in `pid`, 0 when there
// is none or no such file, -1 when the processes cannot be looked at.
int markHolderWithFlag(const char* path, const char* flagSuffix, pid_t& pid);

// The moment the process `pid` started. Gives 0, or -1 when it cannot be told.
int processStartTime(pid_t pid, std::time_t& started);

// The environment the process `pid` was started with, a "NAME=value" each,
// read only when the process is this user's (any process, for root). Gives
// 0, or -1 when it is another user's (EPERM) or cannot be read.
int processEnvironment(pid_t pid, std::vector<std::string>& variables);

}  // namespace tempolet
