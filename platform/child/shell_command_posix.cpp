#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/child/child_watch_posix.h"
#include "platform/child/exec_report_posix.h"
#include "platform/child/shell_command.h"

namespace tempolet {
namespace {

constexpr const char* kShell = "/bin/sh";

struct ShellPipes {
    int input[2] = {-1, -1};
    int report[2] = {-1, -1};

    int open() { return pipe2(input, O_CLOEXEC) == 0 && pipe2(report, O_CLOEXEC) == 0 ? 0 : -1; }
    static void closeEnd(int& fd) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    ~ShellPipes() {
        for (int* fd : {&input[0], &input[1], &report[0], &report[1]}) {
            closeEnd(*fd);
        }
    }
};

[[noreturn]] void becomeShell(const char* line, ShellPipes& pipes, char** environment,
                              const SignalGuard& guard, const ChildWatch& watch) {
    dup2(pipes.input[0], 0);
    watch.enterInChild();
    guard.restore();
    environ = environment;
    char* arguments[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(line),
                         nullptr};
    execv(kShell, arguments);
    reportExecFailure(pipes.report[1]);
}

// Feeds `input` to the shell while it runs and keeps its limit; gives up the
// input when the shell closes it (SIGPIPE is ignored meanwhile).
void feedAndWait(int& inputEnd, const std::string& input, ChildWatch& watch, CommandEnd* end) {
    std::size_t written = 0;
    fcntl(inputEnd, F_SETFL, fcntl(inputEnd, F_GETFL) | O_NONBLOCK);
    for (;;) {
        if (inputEnd >= 0 && written == input.size()) {
            ShellPipes::closeEnd(inputEnd);  // the end of its input
        }
        pollfd fds[2] = {{inputEnd, POLLOUT, 0}, {wakeDescriptor(), POLLIN, 0}};
        const int ready = poll(fds, 2, watch.waitMilliseconds());
        watch.enforce();
        if (ready > 0 && inputEnd >= 0 && fds[0].revents != 0) {
            const ssize_t put = write(inputEnd, input.data() + written, input.size() - written);
            if (put > 0) {
                written += static_cast<std::size_t>(put);
            } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                ShellPipes::closeEnd(inputEnd);
            }
        }
        if (ready > 0 && fds[1].revents != 0) {
            drainWake();
            if (watch.reap(end) == 0) {
                ShellPipes::closeEnd(inputEnd);
                return;
            }
        }
    }
}

}  // namespace

int runShellCommand(const char* line, const std::string& input, const char* const* variables,
                    const TimeLimit& limit, CommandEnd* end) {
    static const char* const kNone[] = {nullptr};
    std::vector<char*> environment = environmentWith(variables != nullptr ? variables : kNone);
    std::fflush(nullptr);
    fillStandardDescriptors();
    ShellPipes pipes;
    if (openWakePipe() != 0 || pipes.open() != 0) {
        end->started = false;
        return -1;
    }
    ChildWatch watch(limit);
    SignalGuard guard;
    guard.install(limit.seconds > 0);
    pid_t pid = fork();
    if (pid == 0) {
        becomeShell(line, pipes, environment.data(), guard, watch);
    }
    if (pid < 0) {
        const int number = errno;
        guard.restore();
        end->started = false;
        errno = number;
        return -1;
    }
    watch.adopt(pid);
    guard.unblock();
    ShellPipes::closeEnd(pipes.input[0]);
    ShellPipes::closeEnd(pipes.report[1]);
    int failed = readExecReport(pipes.report[0]);
    if (failed != 0) {
        waitChild(pid, true, end);
        guard.restore();
        errno = failed;
        return -1;
    }
    feedAndWait(pipes.input[1], input, watch, end);
    guard.restore();
    return 0;
}

}  // namespace tempolet
