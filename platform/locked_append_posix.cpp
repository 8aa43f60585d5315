#include "platform/locked_append.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/descriptor_posix.h"
#include "platform/shared_file.h"

namespace tempolet {

int appendLocked(const char* path, const char* data, std::size_t size) {
    struct stat status {};
    int fd = openWithoutBlocking(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600, &status);
    if (fd < 0) {
        return -1;
    }
    // A regular file, or a character device such as /dev/null; anything else
    // could block a writer or is no place for a text.
    int problem = S_ISREG(status.st_mode) || S_ISCHR(status.st_mode) ? 0 : EINVAL;
    if (problem == 0) {
        // A file system without flock still gets the text: unlocked beats lost.
        lockRetrying(fd, LOCK_EX);
        if (appendWhole(fd, data, size) != 0) {
            problem = errno != 0 ? errno : EIO;
        }
    }
    if (close(fd) != 0 && problem == 0) {
        problem = errno;
    }
    errno = problem;
    return problem == 0 ? 0 : -1;
}

}  // namespace tempolet
