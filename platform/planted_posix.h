#pragma once
// Who else may write a directory, and the opens that refuse what another user
// may have planted in one (ACCESS_REFUSE_PLANTED, ACCESS_OWN_ONLY of
// shared_file.h). Only for the POSIX sources of platform/.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/shared_file.h"

namespace tempolet {

// Whether a user other than us, root aside, may add, remove or rename names
// in the directory of `directory`: it belongs to another user, or its group
// or everyone may write it. The group does not count when it is our own
// private group, as many systems give every user: our primary group, named as
// we are, with no members listed and the primary group of no other user.
bool othersMayWrite(const struct stat& directory);

// Whether a group of that kind is ours alone; the user database is read once
// per process.
bool isOwnPrivateGroup(gid_t group);

// Whether `owner` is us or root.
bool trustedOwner(uid_t owner);

// Whether another user could move a directory out of `directory` and put
// another in its place: `directory` belongs to another user (root aside), or
// others may write it and it is not sticky. A sticky one of root's or ours is
// fine, as /tmp is.
bool letsOthersReplace(const struct stat& directory);

// The first directory above another that lets others replace what is below.
struct DirectoryAbove {
    enum Kind { none, otherOwner, othersWrite } kind = none;
    std::string path;  // absolute, as far as it is known
    struct stat status {};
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

// What of the file of `file`, found in the directory of `directory`, counts
// as planted for an open with `access` (its ACCESS_REFUSE_PLANTED and
// ACCESS_OWN_ONLY); none when it may be written.
PlantedRefusal plantedRefusalOf(const struct stat& directory, const struct stat& file, int access);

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
