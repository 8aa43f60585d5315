/*
 * Opens a file through one of two helpers, plain or guarded, and hands the result to adopt, which
 * accepts only regular files and records size and time once. Later reads go by offset on the kept
 * descriptor, which the destructor closes.
 */
#include "platform/file_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/descriptor_posix.h"
#include "platform/planted_posix.h"

namespace tempolet {

FileReader::~FileReader() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

int FileReader::open(const char* path) {
    struct stat status {};
    // No lock is taken: a writer's lock is never waited for nor held up.
    return adopt(openWithoutBlocking(path, O_RDONLY | O_CLOEXEC, 0, &status), status);
}

int FileReader::openOwn(const char* path) {
    struct stat status {};
    // adopt takes `status` by reference, so it sees what openGuarded filled in, whatever the order
    // of evaluation.
    return adopt(openGuarded(path, O_RDONLY | O_CLOEXEC, 0, ACCESS_OWN_ONLY, &status), status);
}

int FileReader::adopt(int fd, const struct stat& status) {
    if (fd < 0) {
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        // Set after close, which could itself change errno; openFailureText relies on this value.
        errno = EINVAL;
        return -1;
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(status.st_size);
    modified_ = status.st_mtim.tv_sec;
    return 0;
}

std::size_t FileReader::readAt(std::uint64_t offset, char* buffer, std::size_t size) {
    return readWholeAt(fd_, offset, buffer, size);
}

bool openFoundNoFile() {
    return errno == ENOENT || errno == ENOTDIR;
}

const char* openFailureText() {
    return errno == EINVAL ? "it is not a regular file" : strerror(errno);
}

}  // namespace tempolet
