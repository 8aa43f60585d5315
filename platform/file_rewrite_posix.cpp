#include "platform/file_rewrite.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/descriptor_posix.h"
#include "platform/file_stamp_posix.h"
#include "platform/planted_posix.h"
#include "platform/sleep.h"

namespace tempolet {
namespace {

// The scheduler's reader waits as long for a lock on the event file.
constexpr int kLockAttempts = 31;

// Closes `fd` and gives `result`, errno as it was.
template <typename T>
T closeKeepingError(int fd, T result) {
    const int number = errno;
    close(fd);
    errno = number;
    return result;
}

// Whether the file open on `fd` holds `text`, byte for byte.
bool holdsExactly(int fd, std::string_view text) {
    std::vector<char> block(64 * 1024);
    std::size_t at = 0;
    for (;;) {
        const ssize_t got = pread(fd, block.data(), block.size(), static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0 && at == text.size();
        }
        const auto size = static_cast<std::size_t>(got);
        if (at + size > text.size() || text.compare(at, size, block.data(), size) != 0) {
            return false;
        }
        at += size;
    }
}

// Takes the exclusive lock that makes the scheduler's reader wait, waiting
// for another holder as the reader does. Gives 0, or -1 (EWOULDBLOCK when it
// stayed locked).
int lockForWriting(int fd) {
    for (int attempt = 1;; ++attempt) {
        if (lockRetrying(fd, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        if (errno != EWOULDBLOCK || attempt == kLockAttempts) {
            return -1;
        }
        sleepSeconds(1);
    }
}

// Gives the new file on `fd` what the old one (`status`, open on `old`) has:
// its owner first, since a change of owner clears the set-id bits, then its
// mode and its ACL. False when its owner cannot be given (we are not root).
bool takeOver(int fd, int old, const struct stat& status, bool& ownerRefused) {
    struct stat made {};
    if (fstat(fd, &made) != 0) {
        return false;
    }
    if ((made.st_uid != status.st_uid || made.st_gid != status.st_gid) &&
        fchown(fd, status.st_uid, status.st_gid) != 0) {
        ownerRefused = errno == EPERM;
        return false;
    }
    return fchmod(fd, status.st_mode & 07777) == 0 && copyAccessAcl(old, fd) == 0;
}

std::string directoryPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

int syncDirectory(const std::string& directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    return closeKeepingError(fd, fsync(fd));
}

// A temporary beside `real`, with `after` in it and everything the old file
// (`status`, open on `old`) has, renamed over it once it is on the disk.
// Gives renamed, failed, or inPlace when the temporary cannot be made or
// be given the old file's owner (then nothing is left of it).
Rewrite renameOver(const std::string& real, int old, const struct stat& status,
                   std::string_view after) {
    std::string temporary =
        directoryPart(real) + "/." + real.substr(real.rfind('/') + 1) + ".tmpXXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno == EACCES || errno == EPERM ? Rewrite::inPlace : Rewrite::failed;
    }
    bool ownerRefused = false;
    const bool made = writeWhole(fd, after.data(), after.size()) == after.size() &&
                      takeOver(fd, old, status, ownerRefused) && fsync(fd) == 0;
    const int number = errno;
    close(fd);
    if (!made || rename(temporary.c_str(), real.c_str()) != 0) {
        const int kept = made ? errno : number;
        unlink(temporary.c_str());
        errno = kept;
        return ownerRefused ? Rewrite::inPlace : Rewrite::failed;
    }
    syncDirectory(directoryPart(real));  // the rename is done; this only hastens it to the disk
    return Rewrite::renamed;
}

// Writes `text` over the file on `fd` from its start and cuts it there.
bool writeOver(int fd, std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t put = pwrite(fd, text.data() + at, text.size() - at, static_cast<off_t>(at));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        at += static_cast<std::size_t>(put);
    }
    return ftruncate(fd, static_cast<off_t>(text.size())) == 0 && fsync(fd) == 0;
}

// The file on `fd` written over where it stands. Its space is reserved first,
// so that a full disk fails before a byte is written; a write that fails all
// the same puts `before` back.
Rewrite writeInPlace(int fd, std::string_view before, std::string_view after) {
    if (after.size() > before.size()) {
        const int reserved = posix_fallocate(fd, 0, static_cast<off_t>(after.size()));
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
            errno = reserved;
            return Rewrite::failed;
        }
    }
    if (writeOver(fd, after)) {
        return Rewrite::inPlace;
    }
    const int number = errno;
    writeOver(fd, before);
    errno = number;
    return Rewrite::failed;
}

// The file `real`, open on `fd`, locked, checked and rewritten.
Rewrite rewriteLocked(const std::string& real, int fd, std::string_view before,
                      std::string_view after, const FileStamp& expected) {
    if (lockForWriting(fd) != 0) {
        return errno == EWOULDBLOCK ? Rewrite::locked : Rewrite::failed;
    }
    // Looked at under the lock, which every copy of Tempolet keeps to; an
    // editor that ignores locks shows in the stamp and the contents.
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return Rewrite::failed;
    }
    if (!(stampFrom(status) == expected) || !holdsExactly(fd, before)) {
        return Rewrite::changed;
    }
    if (status.st_nlink == 1) {
        const Rewrite renamed = renameOver(real, fd, status, after);
        if (renamed != Rewrite::inPlace) {
            return renamed;
        }
    }
    return writeInPlace(fd, before, after);
}

}  // namespace

Rewrite rewriteFile(const char* path, std::string_view before, std::string_view after,
                    const FileStamp& expected) {
    // What another user planted is refused at the name given, which may be a
    // link in /tmp, and at the real file's own name.
    struct stat given {};
    const int named =
        openGuarded(path, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0, ACCESS_REFUSE_PLANTED, &given);
    if (named < 0) {
        return Rewrite::failed;
    }
    close(named);
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr) {
        return Rewrite::failed;
    }
    const std::string real = resolved;
    free(resolved);
    struct stat status {};
    // Opened for writing: a file that this user may not write is not
    // replaced either.
    const int fd = openGuarded(real.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0,
                               ACCESS_REFUSE_PLANTED, &status);
    if (fd < 0) {
        return Rewrite::failed;
    }
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return closeKeepingError(fd, Rewrite::failed);
    }
    if (status.st_dev != given.st_dev || status.st_ino != given.st_ino) {
        return closeKeepingError(fd, Rewrite::changed);
    }
    return closeKeepingError(fd, rewriteLocked(real, fd, before, after, expected));
}

}  // namespace tempolet
