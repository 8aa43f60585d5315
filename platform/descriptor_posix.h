#pragma once
// Steps on file descriptors that several POSIX sources of platform/ take.
// Only for those sources.

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct stat;

namespace tempolet {

// Six letters or digits (kRandomLetters) that no earlier call of this process
// gave and that another process cannot guess: for the names of temporaries.
inline constexpr std::size_t kRandomLetters = 6;
std::string randomLetters();

// Writes `data` to `fd`, again after a signal or a partial write. Gives the
// bytes written: `size`, or fewer when a write failed (errno set) or wrote
// nothing.
std::size_t writeWhole(int fd, const char* data, std::size_t size);

// Reads up to `size` bytes of `fd` at `offset` into `buffer`, again after a
// signal or a short read. Gives the bytes read: fewer at the end of the file
// or when a read failed (errno set).
std::size_t readWholeAt(int fd, std::uint64_t offset, char* buffer, std::size_t size);

// Opens `path` (open(2) `flags` and `mode`) without blocking, so that a FIFO
// with nobody at its other end cannot hold up the caller. A FIFO or a socket
// stays non-blocking, so that writing one that nobody reads never holds us up
// either; a device blocks again (a regular file never blocks). A directory is
// refused with EISDIR: reading or writing it would fail anyway. Gives the
// descriptor, with its file's status in `status`, or -1 with errno set.
int openWithoutBlocking(const char* path, int flags, mode_t mode, struct stat* status);
// The same for `name` in the directory open on `directory` (openat(2)).
int openWithoutBlocking(int directory, const char* name, int flags, mode_t mode,
                        struct stat* status);

// Copies the access ACL of the file on `from` to the one on `to`, or takes
// the one `to` took from its directory away when `from` has none; a file
// system without ACLs has nothing to copy. Gives 0, or -1 with errno set.
int copyAccessAcl(int from, int to);

// A signal that a write may send, ignored for as long as this lives, so that
// the write fails instead of ending us: SIGPIPE when its reader has gone,
// SIGXFSZ past the file size limit. errno is kept as the write left it.
class SignalIgnored {
  public:
    explicit SignalIgnored(int number);
    ~SignalIgnored();
    SignalIgnored(const SignalIgnored&) = delete;
    SignalIgnored& operator=(const SignalIgnored&) = delete;

  private:
    int number_;
    bool changed_;
    struct sigaction old_ {};
};

// flock(2) with `operation` on `fd`, again after a signal. Gives 0, or -1 with
// errno set.
int lockRetrying(int fd, int operation);

}  // namespace tempolet
