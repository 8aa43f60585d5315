#pragma once
// Questions about files that tempolet-check asks before the scheduler meets
// them. Each answers for the user who asks, now; none waits or changes a file.

#include <string>

#include "platform/shared_file.h"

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

// Who besides this user, root aside, may change what `path` names (links
// followed): another user who owns it, the members of its group, everyone,
// or a user or group that an entry of its ACL lets write. A group does not
// count when it is this user's own private group. In a sticky directory of
// this user's or root's, others may add names of their own but not replace
// ours, so nobody but another owner counts.
struct OtherWriter {
    enum Kind { none, owner, group, everyone, aclUser, aclGroup, aclUnreadable } kind = none;
    std::string name;  // of the owner, the group or the ACL entry (its number when it has none)
};
OtherWriter otherWriterOf(const char* path);

// Who the default ACL of the directory `path` (links followed) lets write
// every file and directory made in it from now on, besides this user and
// root: group, aclUser, aclGroup, aclUnreadable, or none (also for a file).
OtherWriter inheritedWriterOf(const char* path);

// The first directory above the directory `path` (links followed) that lets
// another user move what is below it away and put another in its place, as
// the exports judge it: one of another user's (root aside), or one that its
// group or everyone may write and that is not sticky. Its absolute path goes
// in `above`; none when there is none or it cannot be told.
OtherWriter otherWriterAbove(const char* path, std::string& above);

// Whether `one` and `other` name the same file, links followed: the same
// file under two names, or a link to it.
bool sameFileAt(const char* one, const char* other);

// The name of the user who asks (its number when it has none).
std::string currentUserName();

// What an open of `path` with `access` (ACCESS_REFUSE_PLANTED or
// ACCESS_OWN_ONLY) would refuse as another user's, found without opening
// it; none also when nothing is there yet.
PlantedRefusal plantedRefusalAt(const char* path, int access);

}  // namespace tempolet
