#include "platform/write_directory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/descriptor_posix.h"
#include "platform/planted_posix.h"

namespace tempolet {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp";
constexpr std::size_t kRandomLength = kRandomLetters;
constexpr int kTemporaryAttempts = 100;
// Up to this many files are synced one by one; more, with their file system.
constexpr std::size_t kSyncEachLimit = 16;

bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool ownedByOther(uid_t owner) {
    return owner != geteuid() && owner != 0;
}

DirectoryAccess accessOf(const char* path, int fd, const struct stat& directory) {
    struct stat link {};
    if ((lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && ownedByOther(link.st_uid)) ||
        ownedByOther(directory.st_uid)) {
        return DirectoryAccess::otherOwner;
    }
    if (!othersMayWrite(fd, directory)) {
        return DirectoryAccess::own;
    }
    const bool sticky = (directory.st_mode & S_ISVTX) != 0;
    return sticky && directory.st_uid == geteuid() ? DirectoryAccess::stickyOwn
                                                   : DirectoryAccess::othersWrite;
}

int openDirectory(const char* path) {
    return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool namesFile(const std::string& path, const struct stat& file) {
    struct stat found {};
    return path.starts_with('/') && stat(path.c_str(), &found) == 0 && sameFile(found, file);
}

// The absolute path of the directory `fd` (opened as `given`, whose status is
// `status`) that names it now; empty when none does.
std::string absolutePathOf(int fd, const char* given, const struct stat& status) {
    // The kernel knows where what was opened is; a path resolved again might
    // lead elsewhere by now.
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(proc.c_str(), link, sizeof link);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof link) {
        std::string path(link, static_cast<std::size_t>(length));
        if (namesFile(path, status)) {
            return path;
        }
    }
    char* resolved = realpath(given, nullptr);
    std::string path = resolved != nullptr ? resolved : "";
    free(resolved);
    return namesFile(path, status) ? path : std::string();
}

// Sets `access` and `blocker` for the first directory above `fd` (whose
// status is `status`, whose path is `name`) that lets another user put
// another directory in its place. Gives 0, or -1 with the error kept.
int accessAbove(int fd, const struct stat& status, std::string name, DirectoryAccess& access,
                std::string& blocker) {
    DirectoryAbove above;
    if (directoryAbove(fd, status, std::move(name), above) != 0) {
        return -1;
    }
    if (above.kind != DirectoryAbove::none) {
        access = above.kind == DirectoryAbove::otherOwner ? DirectoryAccess::aboveOtherOwner
                                                          : DirectoryAccess::aboveOthersWrite;
        blocker = above.path;
    }
    return 0;
}

// Removes the temporary `name` after a failure, keeping the failure's error.
int failWithout(int directory, const std::string& name) {
    const int number = errno;
    unlinkat(directory, name.c_str(), 0);
    errno = number;
    return -1;
}

// Writes `text` into the new file `fd` with `mode`; closes it.
int fillAndClose(int fd, std::string_view text, unsigned mode) {
    int result = writeWhole(fd, text.data(), text.size()) == text.size() ? 0 : -1;
    if (result == 0 && fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        result = -1;
    }
    const int number = errno;
    if (close(fd) != 0 && result == 0) {
        return -1;
    }
    errno = number;
    return result;
}

}  // namespace

WriteDirectory::~WriteDirectory() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

int WriteDirectory::open(const char* path) {
    int fd = openDirectory(path);
    if (fd < 0 && errno == ENOENT) {
        if (mkdir(path, 0755) != 0 && errno != EEXIST) {
            return -1;
        }
        fd = openDirectory(path);
    }
    if (fd < 0) {
        return -1;
    }
    struct stat status {};
    std::string absolute;
    DirectoryAccess access = DirectoryAccess::own;
    std::string blocker;
    bool looked = fstat(fd, &status) == 0;
    if (looked) {
        absolute = absolutePathOf(fd, path, status);
        access = accessOf(path, fd, status);
        // Only where no other user may change the directory itself does what
        // is above it matter.
        looked = (access != DirectoryAccess::own && access != DirectoryAccess::stickyOwn) ||
                 accessAbove(fd, status, absolute.empty() ? std::string(path) : absolute, access,
                             blocker) == 0;
        // Where it is once nobody else could move it: it may have been moved out
        // of a directory of another user's before that was looked at.
        absolute = absolutePathOf(fd, path, status);
    }
    if (!looked) {
        const int number = errno;
        close(fd);
        errno = number;
        return -1;
    }
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = fd;
    access_ = access;
    blocker_ = std::move(blocker);
    absolute_ = std::move(absolute);
    return 0;
}

int WriteDirectory::list(std::vector<std::string>& names) const {
    const int copy = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    DIR* stream = copy < 0 ? nullptr : fdopendir(copy);
    if (stream == nullptr) {
        if (copy >= 0) {
            close(copy);
        }
        return -1;
    }
    rewinddir(stream);
    names.clear();
    errno = 0;
    while (const struct dirent* entry = readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    const int number = errno;
    closedir(stream);
    errno = number;
    return number == 0 ? 0 : -1;
}

int WriteDirectory::readOwnFile(const std::string& name, std::size_t limit, std::string& text,
                                unsigned& mode) const {
    // Not blocking: a FIFO planted at the name must not hold the reader up.
    const int fd =
        openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? -1 : 1;
    }
    struct stat status {};
    int result = fstat(fd, &status) != 0 ? -1 : 0;
    // A file with another hard link may be a file of ours under a planted name.
    if (result == 0 && (!S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
                        status.st_nlink != 1 || static_cast<std::size_t>(status.st_size) > limit)) {
        result = 1;
    }
    if (result == 0) {
        text.assign(static_cast<std::size_t>(status.st_size), '\0');
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t count = read(fd, text.data() + got, text.size() - got);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            got += static_cast<std::size_t>(count);
        }
        // A file that changed size while it was read is read as it was.
        text.resize(got);
        mode = static_cast<unsigned>(status.st_mode & 07777);
    }
    const int number = errno;
    close(fd);
    errno = number;
    return result;
}

int WriteDirectory::stageFile(const std::string& name, std::string_view text, unsigned mode,
                              Staged& staged) const {
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kTemporaryAttempts; ++attempt) {
        staged.temporary = "." + name + std::string(kTemporaryMark) + randomLetters();
        fd = openat(fd_, staged.temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            return -1;
        }
    }
    if (fd < 0) {
        return -1;
    }
    if (fillAndClose(fd, text, mode) != 0) {
        return failWithout(fd_, staged.temporary);
    }
    staged.name = name;
    return 0;
}

int WriteDirectory::syncStaged(const std::vector<Staged>& staged) const {
    // A file system is synced at once faster than many files one by one, which
    // each wait for a commit of its journal.
    if (staged.size() > kSyncEachLimit && syncfs(fd_) == 0) {
        return 0;
    }
    for (const Staged& file : staged) {
        const int fd = openat(fd_, file.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            return -1;
        }
        const int synced = fsync(fd);
        const int number = errno;
        close(fd);
        if (synced != 0) {
            errno = number;
            return -1;
        }
    }
    return 0;
}

std::size_t WriteDirectory::commit(const std::vector<Staged>& staged) const {
    std::size_t renamed = 0;
    if (syncStaged(staged) == 0) {
        while (renamed < staged.size() && renameat(fd_, staged[renamed].temporary.c_str(), fd_,
                                                   staged[renamed].name.c_str()) == 0) {
            ++renamed;
        }
    }
    if (renamed < staged.size()) {
        const int number = errno;
        discard(std::vector<Staged>(staged.begin() + static_cast<std::ptrdiff_t>(renamed),
                                    staged.end()));
        errno = number;
    }
    return renamed;
}

void WriteDirectory::discard(const std::vector<Staged>& staged) const {
    for (const Staged& file : staged) {
        unlinkat(fd_, file.temporary.c_str(), 0);
    }
}

int WriteDirectory::setMode(const std::string& name, unsigned mode) const {
    const int fd =
        openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat status {};
    int result = fstat(fd, &status);
    if (result == 0 &&
        (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || status.st_nlink != 1)) {
        errno = EPERM;
        result = -1;
    }
    if (result == 0) {
        result = fchmod(fd, static_cast<mode_t>(mode));
    }
    const int number = errno;
    close(fd);
    errno = number;
    return result;
}

int WriteDirectory::removeFile(const std::string& name) const {
    return unlinkat(fd_, name.c_str(), 0);
}

int WriteDirectory::sync() const {
    return fsync(fd_);
}

bool WriteDirectory::isTemporaryOf(std::string_view entry, std::string_view name) {
    const std::size_t length = 1 + name.size() + kTemporaryMark.size() + kRandomLength;
    if (entry.size() != length || entry[0] != '.' || entry.substr(1, name.size()) != name ||
        entry.substr(1 + name.size(), kTemporaryMark.size()) != kTemporaryMark) {
        return false;
    }
    for (char c : entry.substr(length - kRandomLength)) {
        if (!isLetterOrDigit(c)) {
            return false;
        }
    }
    return true;
}

int permissionsOf(const char* path, unsigned& mode) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        return -1;
    }
    mode = static_cast<unsigned>(status.st_mode & 07777);
    return 0;
}

}  // namespace tempolet
