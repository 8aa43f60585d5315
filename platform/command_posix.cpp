#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/command.h"
#include "platform/console.h"
#include "platform/environment.h"

namespace tempolet {
namespace {

constexpr const char* kDefaultProcessor = "/bin/sh";

const char* processorPath() {
    const char* comspec = lookupEnvironment("COMSPEC");
    return comspec != nullptr && comspec[0] != '\0' ? comspec : kDefaultProcessor;
}

const char* fileNameOf(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// While the command runs, the keys that raise SIGINT and SIGQUIT are meant for
// it, as with system(); SIGCHLD is held so that no handler reaps our child.
struct CommandSignals {
    struct sigaction oldInterrupt {};
    struct sigaction oldQuit {};
    sigset_t oldMask{};

    void hold() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &oldInterrupt);
        sigaction(SIGQUIT, &ignore, &oldQuit);
        sigset_t child;
        sigemptyset(&child);
        sigaddset(&child, SIGCHLD);
        sigprocmask(SIG_BLOCK, &child, &oldMask);
    }
    void release() {
        sigaction(SIGINT, &oldInterrupt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    }
};

// In the child between fork and exec: every signal back at its default (what
// we ignore, the command must not), then none blocked.
void resetSignals() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        sigaction(signal, &standard, nullptr);  // fails harmlessly for KILL and STOP
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void becomeProcessor(int report, const char* line) {
    const char* path = processorPath();
    char* arguments[] = {const_cast<char*>(fileNameOf(path)), const_cast<char*>("-c"),
                         const_cast<char*>(line), nullptr};
    resetSignals();
    // execvp searches PATH only when the name has no slash.
    execvp(path, arguments);
    int number = errno;
    (void)!write(report, &number, sizeof number);
    _exit(127);
}

// Starts the command processor. fork and exec rather than posix_spawn, which
// leaves the C library's internal signals ignored in the command. The child
// reports a failed exec through a pipe that a successful exec closes.
int spawnProcessor(pid_t* child, const char* line) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        becomeProcessor(report[1], line);
    }
    close(report[1]);
    int number = 0;
    ssize_t got;
    do {
        got = read(report[0], &number, sizeof number);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (pid < 0) {
        return -1;
    }
    if (got > 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    *child = pid;
    return 0;
}

// Exit status of the child; a command ended by a signal gives 128 plus its
// number, as the shells report it.
int waitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace

int runCommandLine(const char* line) {
    std::fflush(nullptr);
    // The command gets the terminal as the user knows it, and we take it back after.
    consoleSuspend();
    CommandSignals signals;
    signals.hold();
    pid_t child = 0;
    int result = spawnProcessor(&child, line) == 0 ? waitFor(child) : -1;
    signals.release();
    consoleResume();
    return result;
}

}  // namespace tempolet
