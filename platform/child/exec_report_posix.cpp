#include "platform/child/exec_report_posix.h"

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace tempolet {

void reportExecFailure(int report) {
    int number = errno;
    (void)!write(report, &number, sizeof number);
    _exit(127);
}

int readExecReport(int report) {
    int number = 0;
    ssize_t got;
    do {
        got = read(report, &number, sizeof number);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof number) ? number : 0;
}

namespace {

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

}  // namespace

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

int waitChild(pid_t pid, bool block, CommandEnd* end) {
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got != pid) {
        return -1;
    }
    end->signaled = WIFSIGNALED(status);
    end->code = end->signaled ? WTERMSIG(status) : WEXITSTATUS(status);
    return 0;
}

}  // namespace tempolet
