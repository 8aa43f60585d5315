#include "platform/locked_append.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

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

// Whether the regular file on `fd` holds something that does not end in a
// line feed.
bool endsCut(int fd, const struct stat& status) {
    struct stat now {};
    if (!S_ISREG(status.st_mode) || fstat(fd, &now) != 0 || now.st_size == 0) {
        return false;
    }
    char last = '\n';
    return pread(fd, &last, 1, now.st_size - 1) == 1 && last != '\n';
}

// Gives 0, or the error number of the write.
int appendMended(int fd, const struct stat& status, const char* data, std::size_t size,
                 const char* cutNote) {
    int result;
    if (endsCut(fd, status)) {
        std::string mended = std::string(cutNote) + std::string(data, size);
        result = appendWhole(fd, mended.data(), mended.size());
    } else {
        result = appendWhole(fd, data, size);
    }
    return result == 0 ? 0 : errno != 0 ? errno : EIO;
}

}  // namespace

int appendLocked(const char* path, const char* data, std::size_t size, const char* cutNote,
                 std::uint32_t lockWaitMilliseconds) {
    struct stat status {};
    // Read and write: the last byte tells a record that was cut short.
    int fd =
        openGuarded(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600, ACCESS_OWN_ONLY, &status);
    if (fd < 0) {
        return -1;
    }
    // A regular file, or a character device such as /dev/null; anything else
    // could block a writer or is no place for a text.
    int problem = S_ISREG(status.st_mode) || S_ISCHR(status.st_mode) ? 0 : EINVAL;
    if (problem == 0) {
        lockBounded(fd, lockWaitMilliseconds);
        problem = appendMended(fd, status, data, size, cutNote);
    }
    if (close(fd) != 0 && problem == 0) {
        problem = errno;
    }
    errno = problem;
    return problem == 0 ? 0 : -1;
}

}  // namespace tempolet
