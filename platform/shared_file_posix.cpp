#include "platform/shared_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <limits>
#include <string>

#include "platform/descriptor_posix.h"
#include "platform/lock_holder.h"
#include "platform/planted_posix.h"

namespace tempolet {
namespace {

// A holder that deletes the file between our open and our lock keeps making
// the path name a new file; after this many tries the open gives up as locked.
constexpr int kMaxRelockTries = 16;

// Whether the last failed open met another opener's lock: errno says only
// "access denied" (EACCES) for it, as for a refusal by the system.
bool refusedByLock = false;

// Ends a failed open: a lock conflict leaves EACCES.
int refuse(int number, bool lock) {
    refusedByLock = lock;
    errno = lock ? EACCES : number;
    return -1;
}

int openFlags(int access) {
    int flags = O_CLOEXEC;
    int mode = access & (ACCESS_WRITE_ONLY | ACCESS_READ_WRITE);
    flags |= mode == ACCESS_READ_WRITE ? O_RDWR : mode == ACCESS_WRITE_ONLY ? O_WRONLY : O_RDONLY;
    if (access & ACCESS_APPEND)
        flags |= O_APPEND;
    if (access & ACCESS_CREATE)
        flags |= O_CREAT;
    if (access & ACCESS_TRUNCATE)
        flags |= O_TRUNC;
    return flags;
}

// The flock operation that keeps `sharing` for an open of `access`; 0 for
// none, -1 for a sharing value that does not exist.
int lockFor(int sharing, int access) {
    bool writes = (access & (ACCESS_WRITE_ONLY | ACCESS_READ_WRITE)) != 0;
    switch (sharing) {
        case SHARE_DENY_READ_WRITE:
        case SHARE_DENY_READ:
            return LOCK_EX;
        case SHARE_DENY_WRITE:
            return writes ? LOCK_EX : LOCK_SH;
        case SHARE_DENY_NONE:
            return 0;
        default:
            return -1;
    }
}

// The byte the mark locks: beyond any real file's end, so that no program
// that locks the content of the file ever meets it.
constexpr off_t kMarkByte = std::numeric_limits<off_t>::max() - 1;

#ifdef F_OFD_SETLK
struct flock markLock(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kMarkByte;
    lock.l_len = 1;
    return lock;
}
#endif

FileIdentity identityOfStatus(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Opens without blocking (neither a FIFO nor a directory can hold up the
// start), guarded as `access` asks, and refusing anything but a regular file
// when it asks for ACCESS_REGULAR_ONLY. Gives the descriptor and the identity
// of its file, or -1.
int openOnce(const char* path, int flags, mode_t mode, int access, FileIdentity* identity) {
    struct stat status {};
    int fd = openGuarded(path, flags, mode, access, &status);
    if (fd == -1) {
        return -1;
    }
    if ((access & ACCESS_REGULAR_ONLY) != 0 && !S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    *identity = identityOfStatus(status);
    return fd;
}

// Splits a stdio mode into access flags; -1 when it is not one.
int accessOfMode(const char* mode) {
    int access;
    switch (mode[0]) {
        case 'r':
            access = ACCESS_READ_ONLY;
            break;
        case 'w':
            access = ACCESS_WRITE_ONLY | ACCESS_CREATE | ACCESS_TRUNCATE;
            break;
        case 'a':
            access = ACCESS_WRITE_ONLY | ACCESS_CREATE | ACCESS_APPEND;
            break;
        default:
            return -1;
    }
    for (const char* p = mode + 1; *p != '\0'; ++p) {
        if (*p == '+') {
            access = (access & ~ACCESS_WRITE_ONLY) | ACCESS_READ_WRITE;
        } else if (*p != 't' && *p != 'b') {
            return -1;
        }
    }
    return access;
}

// The mode fdopen needs for `access`: same direction, no letters it rejects.
const char* streamModeOf(int access) {
    bool update = (access & ACCESS_READ_WRITE) != 0;
    if (access & ACCESS_APPEND)
        return update ? "a+" : "a";
    if (access & ACCESS_TRUNCATE)
        return update ? "w+" : "w";
    return update ? "r+" : "r";
}

// After `written` bytes of an append that could go no further: the offset is
// just past them, so the file is cut back to where they began. The caller
// holds the file locked, so no other copy of the program wrote meanwhile.
void undoAppend(int handle, std::size_t written) {
    off_t end = lseek(handle, 0, SEEK_CUR);
    if (end >= static_cast<off_t>(written)) {
        while (ftruncate(handle, end - static_cast<off_t>(written)) != 0 && errno == EINTR) {
        }
    }
}

}  // namespace

FileIdentity identityOf(int handle) {
    struct stat status {};
    return fstat(handle, &status) == 0 ? identityOfStatus(status) : FileIdentity{};
}

bool pathNames(const char* path, FileIdentity identity) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        return false;
    }
    FileIdentity named = identityOfStatus(status);
    return named.device == identity.device && named.inode == identity.inode;
}

int openSharedFile(const char* path, int access, int sharing, int permission) {
    int operation = lockFor(sharing, access);
    if (operation < 0) {
        return refuse(EINVAL, false);
    }
    mode_t mode = (permission & PERMISSION_PRIVATE) ? 0600
                  : (permission & PERMISSION_WRITE) ? 0666
                                                    : 0444;
    int flags = openFlags(access);
    for (int tries = 0; tries < kMaxRelockTries; ++tries) {
        FileIdentity identity;
        int fd = openOnce(path, flags, mode, access, &identity);
        if (fd == -1) {
            return refuse(errno, false);
        }
        if (operation == 0) {
            return fd;
        }
        if (lockRetrying(fd, operation | LOCK_NB) != 0) {
            int number = errno;
            ::close(fd);
            return refuse(number, number == EWOULDBLOCK);
        }
        // A holder deletes the flag file while it holds the lock, so a lock
        // taken on a file already deleted would guard nothing.
        if (pathNames(path, identity)) {
            return fd;
        }
        ::close(fd);
    }
    return refuse(EACCES, true);
}

namespace {

// `path` with its last name as ".NAME" + `mark` + letters nobody can guess:
// a name of our own beside it.
std::string besidePath(const char* path, const char* mark) {
    const char* slash = strrchr(path, '/');
    const std::string directory(path,
                                slash == nullptr ? 0 : static_cast<std::size_t>(slash - path + 1));
    return directory + "." + (slash == nullptr ? path : slash + 1) + mark + randomLetters();
}

// Renames `from` to `to` unless `to` exists; where the file system cannot say
// so in one step, by a link and an unlink.
int renameUnlessThere(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    if (link(from, to) != 0) {
        return -1;
    }
    unlink(from);
    return 0;
}

// Moves what `path` names aside and removes it, unless a process of its
// owner holds a lock on it: then it goes back, and -1 with EWOULDBLOCK.
// Gives 0 also when the path names nothing.
int removeUnlessOwnersLocked(const char* path) {
    const std::string aside = besidePath(path, ".old");
    if (rename(path, aside.c_str()) != 0) {
        return errno == ENOENT ? 0 : -1;
    }
    pid_t holder = 0;
    if (ownersLockHolder(aside.c_str(), holder) == 0) {
        unlink(aside.c_str());
        return 0;
    }
    // Another copy's: back where it was, or, when the path was taken
    // meanwhile, gone (its holder takes the path again, as it does after
    // any deletion).
    if (renameUnlessThere(aside.c_str(), path) != 0) {
        unlink(aside.c_str());
    }
    errno = EWOULDBLOCK;
    return -1;
}

}  // namespace

int replaceStrangersFile(const char* path, int access, int sharing, int permission) {
    const int operation = lockFor(sharing, access);
    if (operation <= 0) {
        return refuse(EINVAL, false);
    }
    // Made new and locked under a name of its own, so that nobody else has it.
    const std::string made = besidePath(path, ".new");
    const mode_t mode = (permission & PERMISSION_PRIVATE) ? 0600 : 0666;
    const int fd =
        ::open(made.c_str(), (openFlags(access) & ~O_TRUNC) | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd == -1) {
        return refuse(errno, false);
    }
    int result = lockRetrying(fd, operation | LOCK_NB);
    if (result == 0) {
        result = removeUnlessOwnersLocked(path);
    }
    if (result == 0) {
        result = renameUnlessThere(made.c_str(), path);
    }
    if (result == 0) {
        refusedByLock = false;
        return fd;
    }
    const int number = errno;
    unlink(made.c_str());
    ::close(fd);
    return refuse(number, number == EWOULDBLOCK || number == EEXIST);
}

std::FILE* openSharedFileStream(const char* path, const char* mode, int sharing, int extraAccess) {
    int access = accessOfMode(mode);
    if (access < 0) {
        refuse(EINVAL, false);
        return nullptr;
    }
    int fd =
        openSharedFile(path, access | extraAccess, sharing, PERMISSION_READ | PERMISSION_WRITE);
    if (fd == -1) {
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, streamModeOf(access));
    if (stream == nullptr) {
        int number = errno;
        ::close(fd);
        refuse(number, false);
    }
    return stream;
}

int lockHandle(int handle, int access, int sharing) {
    int operation = lockFor(sharing, access);
    if (operation < 0) {
        return refuse(EINVAL, false);
    }
    if (operation == 0 || lockRetrying(handle, operation | LOCK_NB) == 0) {
        refusedByLock = false;
        return 0;
    }
    return refuse(errno, errno == EWOULDBLOCK);
}

bool openRefusedByLock() {
    return refusedByLock;
}

bool openRefusedAccess() {
    // A file refused as another user's stays refused: no retry helps.
    return refusedByLock ||
           ((errno == EACCES || errno == EPERM) && openRefusedAsPlanted() == PlantedRefusal::none);
}

int appendWhole(int handle, const char* data, std::size_t size) {
    std::size_t written = writeWhole(handle, data, size);
    if (written == size) {
        return 0;
    }
    if (written > 0) {
        undoAppend(handle, written);
    }
    return -1;
}

int unlockHandle(int handle) {
    return lockRetrying(handle, LOCK_UN) == 0 ? 0 : -1;
}

int holdFileMark(int handle) {
#ifdef F_OFD_SETLK
    struct flock lock = markLock(F_RDLCK);
    return fcntl(handle, F_OFD_SETLK, &lock) == 0 ? 0 : -1;
#else
    (void)handle;
    errno = ENOSYS;
    return -1;
#endif
}

int fileMarkedElsewhere(int handle) {
#ifdef F_OFD_GETLK
    // Asked as a writer would ask: any other open's mark is in its way, this
    // open's own is not.
    struct flock lock = markLock(F_WRLCK);
    if (fcntl(handle, F_OFD_GETLK, &lock) != 0) {
        return -1;
    }
    return lock.l_type == F_UNLCK ? 0 : 1;
#else
    (void)handle;
    errno = ENOSYS;
    return -1;
#endif
}

int closeHandle(int handle) {
    return ::close(handle) == 0 ? 0 : -1;
}

int deleteFile(const char* path) {
    return ::unlink(path) == 0 ? 0 : -1;
}

}  // namespace tempolet
