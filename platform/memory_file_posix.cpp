/*
 * Keeps text in a memfd that this process owns, and reads such a file out of another process
 * through /proc. A MemoryFile holds one descriptor, which create must make before writeAt or
 * truncateTo can work. Reading needs no MemoryFile: the process's open files are searched for a
 * matching link, the match is opened anew and its bytes are copied out. Failures travel in errno
 * up to memoryFileNotHeld, so cleanup on the way must not disturb it.
 */
#include "platform/memory_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace tempolet {
namespace {

// Whether the open file `entry` in `fds` (/proc/PID/fd) is the memory file
// `name`: its link reads "/memfd:NAME (deleted)".
bool isMemoryFile(int fds, const char* entry, const std::string& target) {
    char link[256];
    // readlinkat puts no zero at the end, so the length is compared first; the whole link must
    // match, and a longer name that merely starts alike does not.
    const ssize_t length = readlinkat(fds, entry, link, sizeof link);
    return length > 0 && static_cast<std::size_t>(length) == target.size() &&
           std::memcmp(link, target.data(), target.size()) == 0;
}

// The number of the open file of the process whose directory of open files
// is `fds` that is the memory file `name`; -1 with ENOENT when none is.
int findMemoryFile(int fds, const char* name) {
    const std::string target = std::string("/memfd:") + name + " (deleted)";
    // From here the stream owns `fds` and closedir closes it; only when fdopendir fails is it
    // closed by hand. Either way the caller must not use it again.
    DIR* entries = fdopendir(fds);
    if (entries == nullptr) {
        close(fds);
        return -1;
    }
    int found = -1;
    while (found < 0) {
        const dirent* entry = readdir(entries);
        if (entry == nullptr) {
            break;
        }
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' &&
            isMemoryFile(dirfd(entries), entry->d_name, target)) {
            found = std::atoi(entry->d_name);
        }
    }
    closedir(entries);
    // Set after closedir, which could otherwise overwrite it.
    if (found < 0) {
        errno = ENOENT;
    }
    return found;
}

int readAll(int fd, std::string& content, std::size_t most) {
    content.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            return 0;
        }
        // Checked before appending, so `content` never outgrows `most`: three bytes pass with a
        // limit of 3 and give EFBIG with 2.
        if (content.size() + static_cast<std::size_t>(count) > most) {
            errno = EFBIG;
            return -1;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace

MemoryFile::~MemoryFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

int MemoryFile::create(const char* name) {
    if (fd_ >= 0) {
        return 1;
    }
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // Its mode is 0777 as made; /proc keeps others out, and so does this.
    if (fchmod(fd, 0600) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    fd_ = fd;
    return 0;
}

// Overwrites in place and never shortens the file: after a shorter text the old tail stays until
// truncateTo cuts it.
int MemoryFile::writeAt(std::uint64_t offset, std::string_view text) {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    ssize_t written;
    do {
        written = pwrite(fd_, text.data(), text.size(), static_cast<off_t>(offset));
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        return -1;
    }
    if (static_cast<std::size_t>(written) != text.size()) {
        errno = ENOSPC;
        return -1;
    }
    return 0;
}

int MemoryFile::truncateTo(std::uint64_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    return ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : -1;
}

int readMemoryFileOf(pid_t pid, const char* name, std::string& content, std::size_t most) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/fd", static_cast<long>(pid));
    const int fds = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0) {
        return -1;
    }
    const int number = findMemoryFile(fds, name);
    if (number < 0) {
        return -1;
    }
    std::snprintf(path, sizeof path, "/proc/%ld/fd/%d", static_cast<long>(pid), number);
    // The link leads to the file itself, as the process holds it.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    // The process may have closed the file since the search and reused its number, so anything but
    // a regular file counts as not held.
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        errno = ENOENT;
        return -1;
    }
    const int result = readAll(fd, content, most);
    const int error = errno;
    close(fd);
    errno = error;
    return result;
}

// Reads errno itself, so no other call that may set it can come between the failed read and this
// one.
bool memoryFileNotHeld() {
    return errno == ENOENT || errno == ESRCH;
}

}  // namespace tempolet
