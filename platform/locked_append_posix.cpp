#include "platform/locked_append.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shared_file.h"

namespace tempolet {
namespace {

// A regular file, or a character device such as /dev/null; anything else
// could block a writer or is no place for a text.
int checkKind(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return errno;
    }
    if (S_ISDIR(info.st_mode)) {
        return EISDIR;
    }
    return S_ISREG(info.st_mode) || S_ISCHR(info.st_mode) ? 0 : EINVAL;
}

int lockWaiting(int fd) {
    int result;
    do {
        result = flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

int appendLocked(const char* path, const char* data, std::size_t size) {
    // O_NONBLOCK: opening a FIFO without a reader must fail, not wait.
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        return errno;
    }
    int problem = checkKind(fd);
    if (problem == 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // A file system without flock still gets the text: unlocked beats lost.
        lockWaiting(fd);
        if (appendWhole(fd, data, size) != 0) {
            problem = errno != 0 ? errno : EIO;
        }
    }
    if (close(fd) != 0 && problem == 0) {
        problem = errno;
    }
    return problem;
}

}  // namespace tempolet
