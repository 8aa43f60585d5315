/*
 * Wraps write, open and flock so that a call interrupted by a signal starts again, while other
 * failures reach the caller through errno.
 */
#include "platform/descriptor_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tempolet {

std::size_t writeWhole(int fd, const char* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        ssize_t count = ::write(fd, data + written, size - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A count of 0 also ends the loop, since repeating a write that takes nothing could spin
        // forever.
        if (count <= 0) {
            break;
        }
        // If 4 of 10 bytes went out, the next write starts at data + 4 with 6 left.
        written += static_cast<std::size_t>(count);
    }
    return written;
}

int openWithoutBlocking(const char* path, int flags, mode_t mode, struct stat* status) {
    return openWithoutBlocking(AT_FDCWD, path, flags, mode, status);
}

int openWithoutBlocking(int directory, const char* name, int flags, mode_t mode,
                        struct stat* status) {
    int fd;
    do {
        fd = ::openat(directory, name, flags | O_NONBLOCK, mode);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        return -1;
    }
    // Asks the open descriptor, not the name, so the status belongs to the very file opened even
    // if the name changes meanwhile.
    int problem = fstat(fd, status) != 0 ? errno : S_ISDIR(status->st_mode) ? EISDIR : 0;
    if (problem != 0) {
        ::close(fd);
        // Set after close, which may overwrite errno.
        errno = problem;
        return -1;
    }
    // F_SETFL changes only the status flags (O_APPEND, O_NONBLOCK), so the
    // open's own flags clear O_NONBLOCK again.
    if (S_ISCHR(status->st_mode) || S_ISBLK(status->st_mode)) {
        fcntl(fd, F_SETFL, flags);
    }
    return fd;
}

// Only EINTR repeats the call: with LOCK_NB in `operation`, a lock held elsewhere gives -1 at once
// with EWOULDBLOCK.
int lockRetrying(int fd, int operation) {
    int result;
    do {
        result = flock(fd, operation);
    } while (result == -1 && errno == EINTR);
    return result;
}

}  // namespace tempolet
