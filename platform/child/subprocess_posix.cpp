#include "platform/child/subprocess_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tempolet {
namespace {

void closeEnd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// In the child after a failed exec: sends errno through `report`, ends with 127.
[[noreturn]] void reportExecFailure(int report) {
    int number = errno;
    (void)!write(report, &number, sizeof number);
    _exit(127);
}

// In the parent: the errno the child sent through `report`, or 0 once the exec
// closed the pipe.
int readExecReport(int report) {
    int number = 0;
    ssize_t got;
    do {
        got = read(report, &number, sizeof number);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof number) ? number : 0;
}

// Whether the variable `entry` ("NAME=value") has the name of `assignment`'s.
bool sameName(const char* entry, const char* assignment) {
    const char* equals = std::strchr(assignment, '=');
    const std::size_t length =
        equals != nullptr ? static_cast<std::size_t>(equals - assignment) : std::strlen(assignment);
    return std::strncmp(entry, assignment, length) == 0 && entry[length] == '=';
}

bool replacedBy(const char* entry, const char* const* variables) {
    for (const char* const* variable = variables; *variable != nullptr; ++variable) {
        if (sameName(entry, *variable)) {
            return true;
        }
    }
    return false;
}

std::vector<char*> environmentWith(const char* const* variables) {
    std::vector<char*> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!replacedBy(*entry, variables)) {
            entries.push_back(*entry);
        }
    }
    for (const char* const* variable = variables; *variable != nullptr; ++variable) {
        entries.push_back(const_cast<char*>(*variable));
    }
    entries.push_back(nullptr);
    return entries;
}

}  // namespace

Subprocess::~Subprocess() {
    for (int& fd : ours_) {
        closeEnd(fd);
    }
}

void Subprocess::closePipeEnd(int number) {
    closeEnd(ours_[number]);
}

// A pipe for each stream that has one: the child reads its input from the
// first end and writes its output to the second.
int Subprocess::openPipes(const ChildSetup& setup) {
    for (int number = 0; number < 3; ++number) {
        int ends[2];
        if (setup.streams[number] != ChildStream::piped) {
            continue;
        }
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return -1;
        }
        const bool input = number == 0;
        ours_[number] = ends[input ? 1 : 0];
        theirs_[number] = ends[input ? 0 : 1];
    }
    return 0;
}

void Subprocess::becomeChild(const ChildSetup& setup, int report) {
    for (int number = 0; number < 3; ++number) {
        if (setup.streams[number] == ChildStream::piped) {
            dup2(theirs_[number], number);
        } else if (setup.streams[number] == ChildStream::joined) {
            dup2(theirs_[1], number);
        }
    }
    if (setup.ownGroup) {
        // Done here as well as in the parent, whichever comes first: the
        // command must not run before its group exists.
        setpgid(0, 0);
    }
    if (setup.inChild != nullptr) {
        setup.inChild(setup.context);
    }
    if (setup.variables != nullptr) {
        environ = environment_.data();
    }
    // execvp searches PATH only when the name has no slash.
    execvp(setup.program, const_cast<char* const*>(setup.arguments));
    reportExecFailure(report);
}

void Subprocess::closeChildEnds() {
    for (int& fd : theirs_) {
        closeEnd(fd);
    }
}

// fork and exec rather than posix_spawn, which leaves the C library's internal
// signals ignored in the command and cannot run the caller's own steps.
int Subprocess::start(const ChildSetup& setup) {
    made_ = false;
    if (setup.variables != nullptr) {
        environment_ = environmentWith(setup.variables);
    }
    if (std::any_of(std::begin(setup.streams), std::end(setup.streams),
                    [](ChildStream stream) { return stream != ChildStream::passed; })) {
        fillStandardDescriptors();  // else a pipe would take a closed one's place
    }
    int report[2];
    if (openPipes(setup) != 0 || pipe2(report, O_CLOEXEC) != 0) {
        const int number = errno;
        closeChildEnds();
        errno = number;
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        becomeChild(setup, report[1]);
    }
    const int forkError = errno;
    close(report[1]);
    closeChildEnds();
    if (pid < 0) {
        close(report[0]);
        errno = forkError;
        return -1;
    }
    made_ = true;
    if (setup.ownGroup) {
        setpgid(pid, pid);  // fails harmlessly once the child has run its exec
    }
    if (setup.inParent != nullptr) {
        setup.inParent(setup.context, pid);
    }
    const int execError = readExecReport(report[0]);
    close(report[0]);
    if (execError != 0) {
        CommandEnd reaped;
        waitChild(pid, &reaped);
        errno = execError;
        return -1;
    }
    pid_ = pid;
    return 0;
}

int waitChild(pid_t pid, CommandEnd* end) {
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got != pid) {
        return -1;
    }
    end->signaled = WIFSIGNALED(status);
    end->code = end->signaled ? WTERMSIG(status) : WEXITSTATUS(status);
    return 0;
}

void fillStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                close(null);
            }
        }
    }
}

}  // namespace tempolet
