#pragma once

#include <cstddef>
#include <cstdint>

namespace tempolet {

// Appends `data` to the file `path` (created 0600 when missing; one of ours
// that others may read is kept from them, as ACCESS_KEEP_PRIVATE of
// shared_file.h says) in one write,
// under an exclusive flock(2) on it, so that writers taking the same lock never
// mix their texts. The lock is waited for `lockWaitMilliseconds` at most, and
// less when a stop is requested (SIGINT, SIGTERM, SIGHUP): anyone who may read
// the file may hold its lock for ever, so after the wait the text is written
// all the same. When the file does not end in a line feed (a writer before was
// cut short), `cutNote` goes in front of `data`, in the same write.
// Refuses without blocking a FIFO, a socket or a directory, and as
// ACCESS_OWN_ONLY (shared_file.h) says: a directory or a regular file of
// another user, and in a directory that others may write a last symbolic link
// or a file with other hard links. Gives 0, or -1 with errno set (and
// openRefusedAsPlanted() telling such a refusal).
int appendLocked(const char* path, const char* data, std::size_t size, const char* cutNote,
                 std::uint32_t lockWaitMilliseconds);

}  // namespace tempolet
