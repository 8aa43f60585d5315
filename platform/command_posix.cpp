#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/command.h"
#include "platform/console.h"
#include "platform/environment.h"

extern char** environ;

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

// The child starts with every signal at its default and none blocked.
int spawnProcessor(pid_t* child, const char* line) {
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        return -1;
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const char* path = processorPath();
    char* arguments[] = {const_cast<char*>(fileNameOf(path)), const_cast<char*>("-c"),
                         const_cast<char*>(line), nullptr};
    // posix_spawnp searches PATH only when the name has no slash.
    int result = posix_spawnp(child, path, nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    return result == 0 ? 0 : -1;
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
