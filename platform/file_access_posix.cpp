#include "platform/file_access.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tempolet {

const char* whyUnreadable(const char* path) {
    // O_NONBLOCK: opening a pipe for reading would wait for a writer.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) {
        return strerror(errno);
    }
    struct stat status {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const bool directory = !regular && S_ISDIR(status.st_mode);
    close(fd);
    if (directory) {
        return strerror(EISDIR);
    }
    return regular ? nullptr : "not a regular file";
}

PathKind pathKind(const char* path) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        return PathKind::missing;
    }
    if (S_ISREG(status.st_mode)) {
        return PathKind::regular;
    }
    return S_ISDIR(status.st_mode) ? PathKind::directory : PathKind::other;
}

bool mayWrite(const char* path) {
    struct stat status {};
    // Creating a file in a directory needs the right to search it as well.
    int mode = stat(path, &status) == 0 && S_ISDIR(status.st_mode) ? W_OK | X_OK : W_OK;
    return faccessat(AT_FDCWD, path, mode, AT_EACCESS) == 0;
}

bool mayExecute(const char* path) {
    return faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

}  // namespace tempolet
