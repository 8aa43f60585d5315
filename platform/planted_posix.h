#pragma once
// Who else may write a directory, and the opens that refuse what another user
// may have planted in one (ACCESS_REFUSE_PLANTED, ACCESS_OWN_ONLY of
// shared_file.h). Only for the POSIX sources of platform/.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/shared_file.h"

namespace tempolet {

// Who besides us and root may change the file or directory open on `fd` (any
// descriptor, an O_PATH one too), whose status is `status`: for a directory,
// add, remove or rename names in it. Its owner when that is another user;
// else everyone, by the mode bits; else who its access ACL lets write (the
// owning group's entry and the named ones, within the mask); else, without
// an ACL, its group by the mode bits. A group does not count when it is our
// own private group, as many systems give every user: our primary group,
// named as we are, with no members listed and the primary group of no other
// user. A system that keeps no ACL, or a file without one, has the mode bits
// alone. Leaves errno as it was.
struct OtherWrite {
    enum Kind { none, owner, everyone, group, aclUser, aclGroup, aclUnreadable } kind = none;
    std::uint32_t id = 0;  // the owner, the group, or the ACL entry's user or group
};
OtherWrite otherWriteOf(int fd, const struct stat& status);

// Who besides us and root the default ACL of the directory open on `fd`
// lets write every file and directory made in it from now on (group,
// aclUser, aclGroup, aclUnreadable, or none); none for a file.
OtherWrite inheritedWriteOf(int fd, const struct stat& status);

// Whether otherWriteOf the directory is anybody.
bool othersMayWrite(int fd, const struct stat& directory);

// Whether a group of that kind is ours alone; the user database is read once
// per process.
bool isOwnPrivateGroup(gid_t group);

// Whether `owner` is us or root.
bool trustedOwner(uid_t owner);

// Who could move a directory out of the directory open on `fd` (whose
// status is `directory`) and put another in its place: its owner when that
// is another user (root aside), or who else may write it (otherWriteOf) when
// it is not sticky. A sticky one of root's or ours is fine, as /tmp is.
OtherWrite replacerOf(int fd, const struct stat& directory);
bool letsOthersReplace(int fd, const struct stat& directory);

// The first directory above another that lets others replace what is below.
struct DirectoryAbove {
    enum Kind { none, otherOwner, othersWrite } kind = none;
    std::string path;  // absolute, as far as it is known
    struct stat status {};
    OtherWrite replacer;  // who could replace what is below
};

// Looks at the directories above `fd` (a directory whose status is `status`
// and whose path is `name`) through the handle, up to the root, and gives in
// `found` the first that letsOthersReplace. Gives 0, or -1 with errno set.
int directoryAbove(int fd, const struct stat& status, std::string name, DirectoryAbove& found);

// The path of the directory open on `fd`, as the kernel knows it; `given`
// when it cannot tell.
std::string pathOfDirectory(int fd, const char* given);

// Sets what openRefusedAsPlanted() and refusedDirectoryAbove() tell, with
// errno EPERM; for the refusals of the directories above.
void refuseForAbove(const DirectoryAbove& above);

// Lets openRefusedAsPlanted() tell none, before a step that may refuse.
void forgetRefusal();

// What of the file of `file`, found in the directory of `directory` (which
// others may write when `shared`: see othersMayWrite), counts as planted for
// an open with `access` (its ACCESS_REFUSE_PLANTED, ACCESS_OWN_ONLY and
// ACCESS_KEEP_PRIVATE); none when it may be written.
PlantedRefusal plantedRefusalOf(const struct stat& directory, bool shared, const struct stat& file,
                                int access);

// openWithoutBlocking (descriptor_posix.h) of `path`, guarded as `access`
// asks: without either guard flag it is the plain open. The directory is
// opened first and the file is opened in it, so that what is checked is
// where the file is. Gives the descriptor with its file's status, or -1
// with errno set; openRefusedAsPlanted() tells a refusal. With `directory`,
// a guarded open hands back there the directory the file was opened in (an
// O_PATH descriptor, to be closed), so that later steps need no path.
int openGuarded(const char* path, int flags, mode_t mode, int access, struct stat* status,
                int* directory = nullptr);

}  // namespace tempolet
