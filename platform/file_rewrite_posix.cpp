#include "platform/file_rewrite.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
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
// ACL, then its mode, which an ACL taken away would not put back. False when
// its owner cannot be given (we are not root).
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
    return copyAccessAcl(old, fd) == 0 && fchmod(fd, status.st_mode & 07777) == 0;
}

int syncDirectory(int directory) {
    const int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    return closeKeepingError(fd, fsync(fd));
}

// A new file in `directory` named after `name` (".NAME.tmpXXXXXX"), made
// there and nowhere else: O_EXCL follows no link. Gives the descriptor, or -1
// with errno set.
int makeTemporary(int directory, const std::string& name, std::string& temporary) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            return -1;
        }
        temporary = "." + name + ".tmp";
        for (unsigned char byte : random) {
            temporary += kLetters[byte % (sizeof kLetters - 1)];
        }
        const int fd = openat(directory, temporary.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// A temporary beside `name` in `directory`, with `after` in it and everything
// the old file (`status`, open on `old`) has, renamed over it once it is on
// the disk. Every step goes through the directory's descriptor: a path would
// be looked up again, and whoever may rename a directory above could by then
// have put another directory in its place. Gives renamed, failed, or inPlace
// when the temporary cannot be made or be given the old file's owner (then
// nothing is left of it).
Rewrite renameOver(int directory, const std::string& name, int old, const struct stat& status,
                   std::string_view after) {
    std::string temporary;
    const int fd = makeTemporary(directory, name, temporary);
    if (fd < 0) {
        return errno == EACCES || errno == EPERM ? Rewrite::inPlace : Rewrite::failed;
    }
    bool ownerRefused = false;
    const bool made = writeWhole(fd, after.data(), after.size()) == after.size() &&
                      takeOver(fd, old, status, ownerRefused) && fsync(fd) == 0;
    const int number = errno;
    close(fd);
    if (!made || renameat(directory, temporary.c_str(), directory, name.c_str()) != 0) {
        const int kept = made ? errno : number;
        unlinkat(directory, temporary.c_str(), 0);
        errno = kept;
        return ownerRefused ? Rewrite::inPlace : Rewrite::failed;
    }
    syncDirectory(directory);  // the rename is done; this only hastens it to the disk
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

// Whether `name` in `directory` is still the file of `status`, not a link
// or another file put there meanwhile.
bool stillNamed(int directory, const std::string& name, const struct stat& status) {
    struct stat named {};
    return fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == status.st_dev && named.st_ino == status.st_ino;
}

// The file `name` in `directory`, open on `fd`, locked, checked and rewritten.
Rewrite rewriteLocked(int directory, const std::string& name, int fd, std::string_view before,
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
    if (!(stampFrom(status) == expected) || !holdsExactly(fd, before) ||
        !stillNamed(directory, name, status)) {
        return Rewrite::changed;
    }
    if (status.st_nlink == 1) {
        const Rewrite renamed = renameOver(directory, name, fd, status, after);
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
    const std::string name = real.substr(real.rfind('/') + 1);
    struct stat status {};
    int directory = -1;
    // Opened for writing: a file that this user may not write is not
    // replaced either.
    const int fd = openGuarded(real.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0,
                               ACCESS_REFUSE_PLANTED, &status, &directory);
    if (fd < 0) {
        return Rewrite::failed;
    }
    Rewrite result = Rewrite::changed;
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        result = Rewrite::failed;
    } else if (status.st_dev == given.st_dev && status.st_ino == given.st_ino) {
        result = rewriteLocked(directory, name, fd, before, after, expected);
    }
    closeKeepingError(directory, 0);
    return closeKeepingError(fd, result);
}

}  // namespace tempolet
