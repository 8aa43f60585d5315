#include "platform/child/command_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/child/child_watch_posix.h"

namespace tempolet {
namespace {

// Messages to the guard, one a packet: the group, the command's end, the
// note, or the release.
constexpr char kGroup = 'G';
constexpr char kEnded = 'E';
constexpr char kNote = 'N';
constexpr char kDone = 'D';

constexpr std::size_t kLongestMessage = 256u << 10;
constexpr long kPollMilliseconds = 50;

void send(int socket, const char* data, std::size_t size) {
    // Gone, or full: nothing to be done, and no SIGPIPE for us.
    (void)!::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void pauseMilliseconds(long milliseconds) {
    timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

std::int64_t monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool groupLeft(pid_t group) {
    return kill(-group, 0) == 0 || errno == EPERM;
}

// Waits up to `milliseconds` for the group to be gone; gives whether it is.
bool waitGone(pid_t group, std::int64_t milliseconds) {
    const std::int64_t due = monotonicMilliseconds() + milliseconds;
    while (groupLeft(group)) {
        if (monotonicMilliseconds() >= due) {
            return false;
        }
        pauseMilliseconds(kPollMilliseconds);
    }
    return true;
}

// SIGTERM to what is left of the group, SIGKILL after the grace, as the
// time limit does.
GuardedEnd endGroup(pid_t group, std::uint32_t graceSeconds) {
    if (group <= 0 || !groupLeft(group)) {
        return GuardedEnd::gone;
    }
    kill(-group, SIGTERM);
    kill(-group, SIGCONT);  // a stopped process takes it only once continued
    if (graceSeconds == 0) {
        return waitGone(group, kPollMilliseconds) ? GuardedEnd::ended : GuardedEnd::left;
    }
    if (waitGone(group, static_cast<std::int64_t>(graceSeconds) * 1000)) {
        return GuardedEnd::ended;
    }
    kill(-group, SIGKILL);
    waitGone(group, 1000);
    return GuardedEnd::killed;
}

// The guard's own process: out of our process group, so that the keys of a
// terminal and a signal to our group pass it by; no stream of ours held
// open but standard error; the signals a terminal sends ignored.
void becomeGuard(int& socket) {
    setpgid(0, 0);
    for (int number : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
        signal(number, SIG_IGN);
    }
    for (int number : {SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM}) {
        signal(number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
    }
    if (socket != 3) {
        dup2(socket, 3);
        socket = 3;
    }
    // Every other descriptor goes: a pipe held open here would keep its
    // reader waiting for our end.
    if (syscall(SYS_close_range, 4u, ~0u, 0u) != 0) {
        for (int fd = 4; fd < 1024; ++fd) {
            close(fd);
        }
    }
}

// The number written after the first `skip` characters of `text`.
long numberIn(std::string_view text, std::size_t skip) {
    long number = 0;
    for (std::size_t i = skip; i < text.size(); ++i) {
        number = number * 10 + (text[i] - '0');
    }
    return number;
}

// The end that commandEnded() sent: signaled, timed out, then the code.
CommandEnd endIn(std::string_view text) {
    CommandEnd how;
    how.signaled = text.size() > 0 && text[0] == '1';
    how.timedOut = text.size() > 1 && text[1] == '1';
    how.code = static_cast<int>(numberIn(text, 2));
    return how;
}

[[noreturn]] void guard(int socket, GuardAction action, void* context, std::uint32_t graceSeconds) {
    becomeGuard(socket);
    std::string message(kLongestMessage, '\0');
    GuardReport report;
    bool announced = false;
    pid_t group = 0;
    for (;;) {
        const ssize_t got = recv(socket, message.data(), message.size(), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // the other end is gone
        }
        const std::string_view text(message.data() + 1, static_cast<std::size_t>(got) - 1);
        if (message[0] == kDone) {
            _exit(0);
        }
        if (message[0] == kGroup) {
            announced = true;
            group = static_cast<pid_t>(numberIn(text, 0));
        } else if (message[0] == kEnded) {
            report.commandEnded = true;
            report.how = endIn(text);
            report.endedAt = time(nullptr);
        } else if (message[0] == kNote) {
            report.note.assign(text);
        }
    }
    if (announced) {
        // Once the command has been waited for, its group may be gone and its
        // number taken by a group of another's.
        report.end = report.commandEnded ? GuardedEnd::gone : endGroup(group, graceSeconds);
        action(context, report);
    }
    _exit(0);
}

}  // namespace

CommandGuard::~CommandGuard() {
    if (socket_ >= 0) {
        close(socket_);
    }
}

int CommandGuard::start(GuardAction action, void* context, std::uint32_t graceSeconds) {
    fillStandardDescriptors();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pair[0]);
        guard(pair[1], action, context, graceSeconds);
    }
    const int number = errno;
    close(pair[1]);
    if (pid < 0) {
        close(pair[0]);
        errno = number;
        return -1;
    }
    socket_ = pair[0];
    return 0;
}

void CommandGuard::announceGroup() const {
    if (socket_ < 0) {
        return;
    }
    // Written without the allocator: this runs between a fork and an exec.
    char message[32];
    char digits[24];
    std::size_t count = 0;
    for (pid_t pid = getpid(); pid > 0 && count < sizeof digits; pid /= 10) {
        digits[count++] = static_cast<char>('0' + pid % 10);
    }
    std::size_t size = 0;
    message[size++] = kGroup;
    while (count > 0) {
        message[size++] = digits[--count];
    }
    send(socket_, message, size);
}

void CommandGuard::commandEnded(const CommandEnd& how) const {
    if (socket_ >= 0) {
        const std::string message = std::string(1, kEnded) + (how.signaled ? '1' : '0') +
                                    (how.timedOut ? '1' : '0') + std::to_string(how.code);
        send(socket_, message.data(), message.size());
    }
}

void CommandGuard::leave(const std::string& note) {
    if (socket_ >= 0) {
        const std::string message = kNote + note;
        send(socket_, message.data(), message.size());
    }
}

void CommandGuard::release() {
    if (socket_ >= 0) {
        send(socket_, &kDone, 1);
        close(socket_);
        socket_ = -1;
    }
}

}  // namespace tempolet
