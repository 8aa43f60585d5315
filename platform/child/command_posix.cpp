#include <errno.h>
#include <signal.h>
#include <string.h>

#include <cstdio>

#include "platform/child/command.h"
#include "platform/child/subprocess_posix.h"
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

// Starts the command processor as `NAME -c line`, NAME its file name, with
// the signals reset in the child. Gives 0, or the error number of the step
// that failed.
int spawnProcessor(Subprocess& child, const char* line, const char* const* variables) {
    const char* path = commandProcessor();
    const char* arguments[] = {fileNameOf(path), "-c", line, nullptr};
    ChildSetup setup;
    setup.program = path;
    setup.arguments = arguments;
    setup.variables = variables;
    setup.inChild = [](void*) { resetSignals(); };
    return child.start(setup) == 0 ? 0 : errno;
}

// Exit status of the child; a command ended by a signal gives 128 plus its
// number, as the shells report it.
int waitFor(pid_t child) {
    CommandEnd end;
    if (waitChild(child, &end) != 0) {
        errno = kNotWaitedFor;
        return -1;
    }
    return end.signaled ? 128 + end.code : end.code;
}

}  // namespace

int runCommandLine(const char* line, const char* const* variables) {
    std::fflush(nullptr);
    // The command gets the terminal as the user knows it, and we take it back after.
    consoleSuspend();
    CommandSignals signals;
    signals.hold();
    Subprocess child;
    int number = spawnProcessor(child, line, variables);
    int result = number == 0 ? waitFor(child.pid()) : -1;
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
