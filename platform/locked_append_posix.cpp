#include "platform/locked_append.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/descriptor_posix.h"
#include "platform/planted_posix.h"
#include "platform/shared_file.h"
#include "platform/signals.h"
#include "platform/sleep.h"

namespace tempolet {
namespace {

constexpr std::uint32_t kLockPollMilliseconds = 50;

// Takes the lock when it comes within `milliseconds`; else, or on a file
// system without flock, goes on without it: unlocked beats lost.
void lockBounded(int fd, std::uint32_t milliseconds) {
    for (std::uint32_t waited = 0;; waited += kLockPollMilliseconds) {
        if (lockRetrying(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK ||
            waited >= milliseconds || stopRequested()) {
            return;
        }
        sleepMilliseconds(kLockPollMilliseconds);
    }
}

}  // namespace

LockedAppend::~LockedAppend() {
    close();
}

int LockedAppend::open(const char* path, std::uint32_t lockWaitMilliseconds) {
    close();
    struct stat status {};
    // Read and write: how the file ends tells a record that was cut short.
    const int fd =
        openGuarded(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600, ACCESS_OWN_ONLY, &status);
    if (fd < 0) {
        return -1;
    }
    // A regular file, or a character device such as /dev/null; anything else
    // could block a writer or is no place for a text.
    if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    fd_ = fd;
    regular_ = S_ISREG(status.st_mode);
    lockBounded(fd_, lockWaitMilliseconds);
    return 0;
}

std::uint64_t LockedAppend::size() const {
    struct stat now {};
    if (!regular_ || fstat(fd_, &now) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(now.st_size);
}

std::size_t LockedAppend::readAt(std::uint64_t offset, char* buffer, std::size_t size) const {
    std::size_t got = 0;
    while (regular_ && got < size) {
        const ssize_t count =
            pread(fd_, buffer + got, size - got, static_cast<off_t>(offset + got));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        got += static_cast<std::size_t>(count);
    }
    return got;
}

int LockedAppend::append(const char* data, std::size_t size) {
    errno = 0;
    if (appendWhole(fd_, data, size) == 0) {
        return 0;
    }
    errno = errno != 0 ? errno : EIO;
    return -1;
}

int LockedAppend::close() {
    if (fd_ < 0) {
        return 0;
    }
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : -1;
}

}  // namespace tempolet
