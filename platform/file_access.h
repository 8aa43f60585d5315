#pragma once
// Questions about files that tempolet-check asks before the scheduler meets
// them. Each answers for the user who asks, now; none waits or changes a file.

namespace tempolet {

// Why `path` cannot be opened and read as an event file, or null when it can:
// the system's reason ("No such file or directory", "Permission denied", "Is
// a directory"), or "not a regular file" for a device, pipe or socket. Waits
// neither for a pipe's writer nor for a lock. Valid until the next call.
const char* whyUnreadable(const char* path);

// What a path names, symbolic links followed.
enum class PathKind {
    missing,    // nothing, or a path that cannot be followed
    regular,    // a regular file
    directory,  // a directory
    other,      // a device, pipe or socket
};
PathKind pathKind(const char* path);

// Whether this user may write the file at `path`, or create files in the
// directory at `path`.
bool mayWrite(const char* path);

// Whether this user may execute the file at `path`.
bool mayExecute(const char* path);

}  // namespace tempolet
