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

// Whether a process of the user who owns the file at `path` holds a
// whole-file lock (flock) on it, as the system lists its locks (/proc/locks),
// or, when the list shows none, as that user's processes' open files tell
// (where they are ours to look at): a busy flag's scheduler, unlike another
// user who may read the file and so lock it. 1 with the holder's process id
// in `pid` (0 when the system does not show it: that counts as the owner's),
// 0 when none does (no lock, or other users' locks only) or there is no such
// file, -1 when it cannot be told.
int ownersLockHolder(const char* path, pid_t& pid);
// Whether a process of the owner of the file open on `handle`, other than
// this one, holds a whole-file lock (flock) on it: a copy of the program,
// unlike another user who may read the file and so lock it. Asked of the
// owner's processes' open files (/proc/PID/fdinfo), which pass over no lock
// however many others come and go; a lock that the system's list shows
// without naming its holder (one in a namespace of processes that is not
// ours to see) counts as the owner's. Gives 1 with the holder in `pid` (0
// when not named), 0 when none (another user's lock, or one let go), -1
// when it cannot be told.
int ownersFlockOn(int handle, pid_t& pid);

// Whether a process of this user, other than this one, holds an open file's
// lock on the file at `path` and also a whole-file lock (flock) of its own,
// exclusive, on an open file whose name ends with `flagSuffix`: a running
// scheduler of the file with its mark and its busy flag. Found through the
// open files of the processes (/proc/PID/fdinfo); those of other users are
// never asked about. Unless `marked` (the caller saw a mark on the file
// itself), the system's list of locks is asked first, which may miss one.
// Gives 1 with that process's id in `pid`, 0 when there is none or no such
// file, -1 when the processes cannot be looked at.
int markHolderWithFlag(const char* path, const char* flagSuffix, pid_t& pid, bool marked = false);

// The moment the process `pid` started. Gives 0, or -1 when it cannot be told.
int processStartTime(pid_t pid, std::time_t& started);

// The environment the process `pid` was started with, a "NAME=value" each,
// read only when the process is this user's (any process, for root). Gives
// 0, or -1 when it is another user's (EPERM) or cannot be read.
int processEnvironment(pid_t pid, std::vector<std::string>& variables);

// The working directory of the process `pid`, where a relative path of its
// commands starts, read only when the process is this user's (any process,
// for root). Gives 0, or -1 when it is another user's (EPERM) or cannot be
// read.
int processDirectory(pid_t pid, std::string& directory);

}  // namespace tempolet
