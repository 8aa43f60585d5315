#include "platform/input_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/descriptor_posix.h"

namespace tempolet {
namespace {

// The signals from outside that end a process: keys, kill, a reader of the
// output that is gone (`tempolet-check - < x.cfg | head -1`), the limits of
// the shell.
constexpr int kEndSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                               SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};
constexpr int kEndSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];

// The copy a signal must delete, for the handler: a fixed buffer, since the
// handler may use nothing else.
char copyPath[PATH_MAX];
volatile sig_atomic_t haveCopy = 0;
struct sigaction previous[kEndSignalCount];

void deleteCopyAndEnd(int number) {
    if (haveCopy) {
        unlink(copyPath);
    }
    signal(number, SIG_DFL);
    raise(number);
}

// Blocks or unblocks the end signals, so that none comes between the making
// of the file and the note of its name.
void holdEndSignals(int how) {
    sigset_t set;
    sigemptyset(&set);
    for (int number : kEndSignals) {
        sigaddset(&set, number);
    }
    sigprocmask(how, &set, nullptr);
}

void installHandlers() {
    struct sigaction action {};
    action.sa_handler = deleteCopyAndEnd;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kEndSignalCount; ++i) {
        sigaction(kEndSignals[i], nullptr, &previous[i]);
        // A signal we were started ignoring stays ignored.
        if (previous[i].sa_handler != SIG_IGN) {
            sigaction(kEndSignals[i], &action, nullptr);
        }
    }
}

void restoreHandlers() {
    for (int i = 0; i < kEndSignalCount; ++i) {
        sigaction(kEndSignals[i], &previous[i], nullptr);
    }
}

std::string temporaryDirectory() {
    const char* directory = getenv("TMPDIR");
    return directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
}

// Copies standard input to its end into `fd`, at most `limit` bytes; gives 0,
// 1 when there was more, or -1 with errno set.
int copyInput(int fd, std::size_t limit) {
    char buffer[65536];
    for (std::size_t copied = 0;;) {
        ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return static_cast<int>(got);
        }
        const std::size_t size = static_cast<std::size_t>(got);
        if (size > limit - copied) {
            return 1;
        }
        copied += size;
        if (writeWhole(fd, buffer, size) != size) {
            return -1;
        }
    }
}

// Makes the file and notes its name for the handlers; -1 when it cannot.
int makeFile(const std::string& name) {
    if (name.size() >= sizeof copyPath) {
        errno = ENAMETOOLONG;
        return -1;
    }
    holdEndSignals(SIG_BLOCK);
    strcpy(copyPath, name.c_str());
    int fd = mkstemp(copyPath);
    int number = errno;
    haveCopy = fd != -1;
    holdEndSignals(SIG_UNBLOCK);
    errno = number;
    return fd;
}

}  // namespace

StandardInputCopy::~StandardInputCopy() {
    if (!path_.empty()) {
        unlink(path_.c_str());
        haveCopy = 0;
        restoreHandlers();
    }
}

int StandardInputCopy::make() {
    // A closed standard input is an error, not the empty file that the copy
    // would open in its place.
    if (fcntl(STDIN_FILENO, F_GETFD) == -1) {
        return -1;
    }
    installHandlers();
    int fd = makeFile(temporaryDirectory() + "/tempolet-check-XXXXXX");
    if (fd == -1) {
        int number = errno;
        restoreHandlers();
        errno = number;
        return -1;
    }
    int copied = copyInput(fd, kLimit);
    int number = copied == 1 ? EFBIG : errno;
    if (close(fd) != 0 && copied == 0) {
        copied = -1;
        number = errno;
    }
    if (copied != 0) {
        unlink(copyPath);
        haveCopy = 0;
        restoreHandlers();
        tooLong_ = copied == 1;
        errno = number;
        return -1;
    }
    path_ = copyPath;
    return 0;
}

}  // namespace tempolet
