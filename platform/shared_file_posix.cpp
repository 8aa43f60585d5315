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

// The mode of a file made with `permission`, before the umask.
mode_t modeOf(int permission) {
    if (permission & PERMISSION_PRIVATE) {
        return 0600;
    }
    return (permission & PERMISSION_WRITE) ? 0666 : 0444;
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
    const mode_t mode = modeOf(permission);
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

// Other copies that replace the file at once, or a holder that lets go
// meanwhile, make the replacement start again this many times at most.
constexpr int kMaxReplaceTries = 4;

// A name of our own beside `path`: a dot and letters nobody can guess before
// its last name, which it keeps at its end (a busy flag still reads as one).
std::string besidePath(const char* path) {
    const char* slash = strrchr(path, '/');
    const std::size_t directory = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path + 1);
    return std::string(path, directory) + "." + randomLetters() + "." + (path + directory);
}

bool sameIdentity(FileIdentity one, FileIdentity other) {
    return one.device == other.device && one.inode == other.inode;
}

// The identity of what `path` names, not following a last link; all zero
// for nothing.
FileIdentity identityAt(const char* path) {
    struct stat status {};
    return lstat(path, &status) == 0 ? identityOfStatus(status) : FileIdentity{};
}

// Whether the file at `path` is locked by no copy of ours: we can lock it
// ourselves, or no process of its owner holds the lock.
bool heldByNoCopy(const char* path, int operation) {
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) {
        return false;
    }
    pid_t holder = 0;
    const bool free = lockRetrying(fd, operation | LOCK_NB) == 0 || ownersFlockOn(fd, holder) == 0;
    ::close(fd);
    return free;
}

// A new file of ours at a name of its own beside `path`, locked with
// `operation`, so that nobody else has it. Gives the handle, or -1.
int makeLockedBeside(const char* path, int flags, mode_t mode, int operation, std::string& made) {
    made = besidePath(path);
    const int fd = ::open(made.c_str(), (flags & ~O_TRUNC) | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd != -1 && lockRetrying(fd, operation | LOCK_NB) != 0) {
        const int number = errno;
        unlink(made.c_str());
        ::close(fd);
        errno = number;
        return -1;
    }
    return fd;
}

// Swaps the new file `made` (open on `fresh`) with what `path` names, in one
// step, so that the path never names nothing and no other copy can take it
// in between; then removes what came out when it is the file of `old` and no
// copy of ours holds it (its holder may have let go and a copy taken it just
// then). Else the two are swapped back. Gives 0 when `fresh` is in place, -1
// (EWOULDBLOCK when swapped back); `made` is gone either way.
int swapInPlaceOf(const char* path, const std::string& made, int fresh, FileIdentity old,
                  int operation) {
    if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path, RENAME_EXCHANGE) != 0) {
        const int number = errno;
        unlink(made.c_str());
        errno = number;
        return -1;
    }
    if (sameIdentity(identityAt(made.c_str()), old) && heldByNoCopy(made.c_str(), operation)) {
        unlink(made.c_str());
        return 0;
    }
    renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path, RENAME_EXCHANGE);
    if (sameIdentity(identityAt(made.c_str()), identityOf(fresh))) {
        unlink(made.c_str());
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
    const int flags = openFlags(access);
    for (int tries = 0; tries < kMaxReplaceTries; ++tries) {
        FileIdentity old;
        const int fd = openOnce(path, flags, modeOf(permission), access, &old);
        if (fd == -1) {
            return refuse(errno, false);
        }
        if (lockRetrying(fd, operation | LOCK_NB) == 0) {
            if (pathNames(path, old)) {
                return fd;  // let go meanwhile
            }
            ::close(fd);
            continue;
        }
        // Judged by the file that was opened, whatever the path names by now:
        // a lock that no process of its owner holds is another user's (or was
        // let go meanwhile, and the swap below finds it free).
        pid_t holder = 0;
        const int owners = ownersFlockOn(fd, holder);
        ::close(fd);
        if (owners != 0) {
            return refuse(EACCES, true);
        }
        std::string made;
        const int fresh = makeLockedBeside(path, flags, modeOf(permission), operation, made);
        if (fresh == -1) {
            return refuse(errno, false);
        }
        if (!pathNames(path, old)) {
            unlink(made.c_str());
        } else if (swapInPlaceOf(path, made, fresh, old, operation) == 0) {
            refusedByLock = false;
            return fresh;
        } else if (errno == EINVAL || errno == ENOSYS) {
            // A file system that cannot swap two names in one step: as before.
            ::close(fresh);
            return refuse(EACCES, true);
        }
        ::close(fresh);
    }
    return refuse(EACCES, true);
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
    std::size_t written = 0;
    {
        // Past the file size limit (ulimit -f, LimitFSIZE=) the write would
        // end us by SIGXFSZ with the text cut; ignored, it is short (EFBIG),
        // as on a full disk.
        const SignalIgnored fileSizeLimit(SIGXFSZ);
        written = writeWhole(handle, data, size);
    }
    if (written == size) {
        return 0;
    }
    if (written > 0) {
        undoAppend(handle, written);
    }
    return -1;
}

bool fileRemoved(int handle) {
    struct stat status {};
    return fstat(handle, &status) == 0 && status.st_nlink == 0;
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
