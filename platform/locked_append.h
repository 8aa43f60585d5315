#pragma once

#include <cstddef>
#include <cstdint>

namespace tempolet {

// A file appended to under an exclusive flock(2) on it, so that writers taking
// the same lock never mix their texts, and can look at how the file ends
// before they add to it.
class LockedAppend {
  public:
    LockedAppend() = default;
    ~LockedAppend();
    LockedAppend(const LockedAppend&) = delete;
    LockedAppend& operator=(const LockedAppend&) = delete;

    // Opens `path` (created 0600 when missing; one of ours that others may
    // read is kept from them, as ACCESS_KEEP_PRIVATE of shared_file.h says) to
    // read and append, and takes its lock; a file put out of its place
    // meanwhile (another writer made it private) is left for the one the path
    // names now. The lock is waited for `lockWaitMilliseconds` at most, and
    // less when a stop is requested (SIGINT, SIGTERM, SIGHUP): anyone who may
    // read the file may hold its lock for ever, so after the wait the file is
    // written all the same. Refuses without blocking a FIFO, a socket or a
    // directory, and as ACCESS_OWN_ONLY (shared_file.h) says: a directory or a
    // regular file of another user, and in a directory that others may write
    // a last symbolic link or a file with other hard links. Gives 0, or -1
    // with errno set (and openRefusedAsPlanted() telling such a refusal).
    int open(const char* path, std::uint32_t lockWaitMilliseconds);

    // The file's size now; 0 for a device such as /dev/null.
    std::uint64_t size() const;

    // Reads `size` bytes at `offset` into `buffer`; gives the bytes read.
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) const;

    // Appends all of `data`, with one write in the normal case, or nothing: a
    // write cut short (a full disk) is undone by cutting the file back to its
    // length before it. Gives 0, or -1 with errno set.
    int append(const char* data, std::size_t size);

    // Closes the file, which lets its lock go. Gives 0, or -1 with errno set.
    int close();

  private:
    int fd_ = -1;
    bool regular_ = false;
};

}  // namespace tempolet
