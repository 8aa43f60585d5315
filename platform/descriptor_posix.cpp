/*
 * Wraps system calls on descriptors so that callers need no loops of their own. Reads, writes,
 * opens and locks interrupted by a signal are repeated, and a failure shows as a short count or as
 * -1, with errno left for the caller. The functions work independently, except that one form of
 * openWithoutBlocking hands over to the other. What outlasts a call is the counter of
 * randomLetters and the process-wide signal action that SignalIgnored swaps and puts back.
 */
#include "platform/descriptor_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace tempolet {

// Six letters or digits that no earlier call of this process gave, and that
// another process cannot guess.
std::string randomLetters() {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::uint32_t counter = 0;
    unsigned char bytes[kRandomLetters] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Without the kernel's randomness, O_EXCL still keeps the file new.
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The counter makes two calls that read the same clock value start from different numbers.
        std::uint64_t mixed = static_cast<std::uint64_t>(now.tv_nsec) ^
                              (static_cast<std::uint64_t>(getpid()) << 20) ^ ++counter;
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(mixed);
            mixed = mixed * 6364136223846793005u + 1442695040888963407u;
        }
    }
    std::string letters;
    for (unsigned char byte : bytes) {
        // The terminating zero is left out of the size, so 62 characters remain: byte 200 gives
        // 200 % 62 = 14, the letter O.
        letters += kAlphabet[byte % (sizeof kAlphabet - 1)];
    }
    return letters;
}

SignalIgnored::SignalIgnored(int number) : number_(number) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // When this fails, old_ holds no action to return to, so the destructor must not install it.
    changed_ = sigaction(number_, &ignore, &old_) == 0;
}

SignalIgnored::~SignalIgnored() {
    if (changed_) {
        const int number = errno;
        sigaction(number_, &old_, nullptr);
        errno = number;
    }
}

std::size_t writeWhole(int fd, const char* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        ssize_t count = ::write(fd, data + written, size - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Zero ends the loop too, since repeating a write that makes no progress might never
        // finish.
        if (count <= 0) {
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    return written;
}

std::size_t readWholeAt(int fd, std::uint64_t offset, char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        // pread leaves the descriptor's own file position alone, so other users of it are not
        // disturbed.
        const ssize_t count = pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        got += static_cast<std::size_t>(count);
    }
    return got;
}

int openWithoutBlocking(const char* path, int flags, mode_t mode, struct stat* status) {
    return openWithoutBlocking(AT_FDCWD, path, flags, mode, status);
}

int openWithoutBlocking(int directory, const char* name, int flags, mode_t mode,
                        struct stat* status) {
    int fd;
    do {
        fd = ::openat(directory, name, flags | O_NONBLOCK, mode);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        return -1;
    }
    // The cause is kept aside because close may overwrite errno. A directory opened for reading
    // gets this far; one opened for writing already fails in openat.
    int problem = fstat(fd, status) != 0 ? errno : S_ISDIR(status->st_mode) ? EISDIR : 0;
    if (problem != 0) {
        ::close(fd);
        errno = problem;
        return -1;
    }
    // F_SETFL changes only the status flags (O_APPEND, O_NONBLOCK), so the
    // open's own flags clear O_NONBLOCK again.
    if (S_ISCHR(status->st_mode) || S_ISBLK(status->st_mode)) {
        fcntl(fd, F_SETFL, flags);
    }
    return fd;
}

int lockRetrying(int fd, int operation) {
    int result;
    do {
        result = flock(fd, operation);
    } while (result == -1 && errno == EINTR);
    return result;
}

int copyAccessAcl(int from, int to) {
    constexpr char kAccessAcl[] = "system.posix_acl_access";
    const ssize_t size = fgetxattr(from, kAccessAcl, nullptr, 0);
    // None on the old file: none on the new, which may have taken the
    // default ACL of its directory and with it others the old kept out.
    if (size < 0 && errno == ENODATA) {
        // An ACL that is already absent, or a file system that has none, counts as done.
        return fremovexattr(to, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP ? 0 : -1;
    }
    if (size < 0) {
        return errno == ENOTSUP ? 0 : -1;
    }
    std::vector<char> acl(static_cast<std::size_t>(size));
    // The first call only asked for the length. If the ACL grows in between, this one fails with
    // ERANGE; if it shrinks, got is the length to write.
    const ssize_t got = fgetxattr(from, kAccessAcl, acl.data(), acl.size());
    if (got < 0) {
        return -1;
    }
    return fsetxattr(to, kAccessAcl, acl.data(), static_cast<std::size_t>(got), 0);
}

}  // namespace tempolet
