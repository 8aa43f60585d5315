#pragma once
// Who holds a lock on a file, and since when that process runs: for a report
// on a busy flag that neither takes the flag's lock nor waits for it.

#include <sys/types.h>
#include <ctime>

namespace tempolet {

// Whether a process holds a lock on the file at `path`, as the system lists
// its locks (/proc/locks): 1 with the holder's process id in `pid` (0 when the
// system does not show it), 0 when none does or there is no such file, -1
// when the system's list cannot be read.
int lockHolder(const char* path, pid_t& pid);

// Whether an open file's lock (the mark a running scheduler keeps on its event
// file, which every path to the file meets) lies on the file at `path`: 1, 0
// when none does or there is no such file, -1 when the list cannot be read.
// Such a lock names no process.
int fileMarkHolder(const char* path);

// The moment the process `pid` started. Gives 0, or -1 when it cannot be told.
int processStartTime(pid_t pid, std::time_t& started);

}  // namespace tempolet
