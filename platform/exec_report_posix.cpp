/*
 * Carries a failed exec's error number from child to parent as one raw int, and turns a wait
 * status into a CommandEnd.
 */
#include "platform/exec_report_posix.h"

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tempolet {

void reportExecFailure(int report) {
    int number = errno;
    (void)!write(report, &number, sizeof number);
    // Unlike exit, this neither runs the parent's exit handlers nor flushes its copied stdio
    // buffers.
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

int waitChild(pid_t pid, bool block, CommandEnd* end) {
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    // With WNOHANG, a child still running gives 0.
    if (got != pid) {
        return -1;
    }
    end->signaled = WIFSIGNALED(status);
    end->code = end->signaled ? WTERMSIG(status) : WEXITSTATUS(status);
    return 0;
}

}  // namespace tempolet
