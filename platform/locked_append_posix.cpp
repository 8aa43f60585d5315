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
// A record may hold %NAME% values (its command line) and what the command
// printed: it is kept from other users as a log that gets them is.
constexpr int kRecordAccess = ACCESS_OWN_ONLY | ACCESS_KEEP_PRIVATE;
// A file replaced while we waited for its lock is opened again this many times.
constexpr int kReopens = 3;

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

// Opens the record file and takes its lock; a file taken out of its place
// meanwhile (another writer made it private) is left for the one the path
// names now. Gives the descriptor with its status, or -1 with errno set.
int openLocked(const char* path, std::uint32_t lockWaitMilliseconds, struct stat& status) {
    for (int opens = 0;; ++opens) {
        // Read and write: the last byte tells a record that was cut short.
        int fd = openGuarded(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600, kRecordAccess,
                             &status);
        // A regular file, or a character device such as /dev/null; anything
        // else could block a writer or is no place for a text.
        if (fd < 0 || !(S_ISREG(status.st_mode) || S_ISCHR(status.st_mode))) {
            if (fd >= 0) {
                close(fd);
                errno = EINVAL;
            }
            return -1;
        }
        lockBounded(fd, lockWaitMilliseconds);
        if (opens >= kReopens || !fileRemoved(fd)) {
            keepFromOthers(fd);
            return fd;
        }
        close(fd);
    }
}

}  // namespace

int appendLocked(const char* path, const char* data, std::size_t size, const char* cutNote,
                 std::uint32_t lockWaitMilliseconds) {
    struct stat status {};
    const int fd = openLocked(path, lockWaitMilliseconds, status);
    if (fd < 0) {
        return -1;
    }
    int problem = appendMended(fd, status, data, size, cutNote);
    if (close(fd) != 0 && problem == 0) {
        problem = errno;
    }
    errno = problem;
    return problem == 0 ? 0 : -1;
}

}  // namespace tempolet
