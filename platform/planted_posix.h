#pragma once
// Who else may write a directory, and the opens that refuse what another user
// may have planted in one (ACCESS_REFUSE_PLANTED, ACCESS_OWN_ONLY of
// shared_file.h). Only for the POSIX sources of platform/.

#include <sys/stat.h>
#include <sys/types.h>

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

// What of the file of `file`, found in the directory of `directory`, counts
// as planted for an open with `access` (its ACCESS_REFUSE_PLANTED and
// ACCESS_OWN_ONLY); none when it may be written.
PlantedRefusal plantedRefusalOf(const struct stat& directory, const struct stat& file, int access);

// openWithoutBlocking (descriptor_posix.h) of `path`, guarded as `access`
// asks: without either guard flag it is the plain open. The directory is
// opened first and the file is opened in it, so that what is checked is
// where the file is. Gives the descriptor with its file's status, or -1
// with errno set; openRefusedAsPlanted() tells a refusal.
int openGuarded(const char* path, int flags, mode_t mode, int access, struct stat* status);

}  // namespace tempolet
