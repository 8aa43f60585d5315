#pragma once
// A file's contents replaced whole while the file stays the one it was: its
// mode, owner, ACL and hard links are kept, and a full disk leaves it as it
// was.

#include <cstdint>
#include <string_view>

#include "platform/file_stamp.h"

namespace tempolet {

enum class Rewrite {
    // A new file took the old one's name, with its owner, mode and ACL: a
    // crash leaves the old contents or the new ones.
    renamed,
    // Written over where it stands, for it has other hard links (a new file
    // would split them), or a new file could not be given its owner or be
    // made in its directory. Its space is reserved first, and a failed write
    // puts the old contents back.
    inPlace,
    changed,  // it no longer holds `before` or has another stamp: nothing written
    locked,   // another program held a lock on it for the 30 seconds waited
    failed,   // the error is kept; the file holds `before`, as far as it could be told
};

// Puts `after` in place of the contents of the regular file at `path`, links
// followed to the real file, when that still holds `before` and has the stamp
// `expected`. What another user may have planted (ACCESS_REFUSE_PLANTED of
// shared_file.h) is refused, at `path` and at the real file's name: failed,
// with openRefusedAsPlanted() telling why. The file is replaced in the
// directory it was opened in, even when another directory has taken that
// one's path meanwhile; a name that no longer holds it is changed. While it
// writes it holds a lock that makes the scheduler's reader wait, so that no
// reload reads half of it.
Rewrite rewriteFile(const char* path, std::string_view before, std::string_view after,
                    const FileStamp& expected);

}  // namespace tempolet
