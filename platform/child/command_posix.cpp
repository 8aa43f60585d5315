#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/child/command.h"
#include "platform/child/exec_report_posix.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/seams.h"
#include "platform/signals.h"

namespace tempolet {
namespace {

constexpr const char* kDefaultProcessor = "/bin/sh";

// The error a processor that could not be waited for leaves: it did start.
constexpr int kNotWaitedFor = ECHILD;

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
// we ignore, the command must not), except those ignored when we started,
// which the command inherits as from any other parent; then none blocked.
void resetSignals() {
    struct sigaction standard {};
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        standard.sa_handler = ignoredAtStart(signal) ? SIG_IGN : SIG_DFL;
        sigaction(signal, &standard, nullptr);  // fails harmlessly for KILL and STOP
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void becomeProcessor(int report, const char* line, char** environment) {
    const char* path = commandProcessor();
    char* arguments[] = {const_cast<char*>(fileNameOf(path)), const_cast<char*>("-c"),
                         const_cast<char*>(line), nullptr};
    resetSignals();
    if (environment != nullptr) {
        environ = environment;
    }
    // execvp searches PATH only when the name has no slash.
    execvp(path, arguments);
    reportExecFailure(report);
}

// Starts the command processor. fork and exec rather than posix_spawn, which
// leaves the C library's internal signals ignored in the command. The child
// reports a failed exec through a pipe that a successful exec closes. Gives 0,
// or the error number of the step that failed.
int spawnProcessor(pid_t* child, const char* line, char** environment) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        becomeProcessor(report[1], line, environment);
    }
    int forkError = pid < 0 ? errno : 0;
    close(report[1]);
    int execError = pid < 0 ? 0 : readExecReport(report[0]);
    close(report[0]);
    if (forkError != 0) {
        return forkError;
    }
    if (execError != 0) {
        CommandEnd reported;
        waitChild(pid, true, &reported);
        return execError;
    }
    *child = pid;
    return 0;
}

// Exit status of the child; a command ended by a signal gives 128 plus its
// number, as the shells report it.
int waitFor(pid_t child) {
    CommandEnd end;
    if (waitChild(child, true, &end) != 0) {
        errno = kNotWaitedFor;
        return -1;
    }
    return end.signaled ? 128 + end.code : end.code;
}

}  // namespace

int runCommandLine(const char* line, const char* const* variables) {
    std::vector<char*> environment;
    if (variables != nullptr) {
        environment = environmentWith(variables);
    }
    std::fflush(nullptr);
    // The command gets the terminal as the user knows it, and we take it back after.
    consoleSuspend();
    CommandSignals signals;
    signals.hold();
    pid_t child = 0;
    int number = spawnProcessor(&child, line, variables != nullptr ? environment.data() : nullptr);
    int result = number == 0 ? waitFor(child) : -1;
    const int error = number != 0 ? number : errno;
    signals.release();
    consoleResume();
    errno = error;
    return result;
}

CommandSeam CommandSeam::installed{runCommandLine};

int runCommand(const char* line, const char* const* variables) {
    return CommandSeam::installed.runCommand(line, variables);
}

bool commandStartFailed() {
    return errno != kNotWaitedFor;
}

const char* commandProcessor() {
    const char* comspec = lookupEnvironment("COMSPEC");
    return comspec != nullptr && comspec[0] != '\0' ? comspec : kDefaultProcessor;
}

}  // namespace tempolet
