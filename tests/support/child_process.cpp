/*
 * Forks a child and keeps the two processes in step through two pipes: ready() releases the
 * parent's constructor, and proceed() releases the child. When the body calls awaitProceed(), the
 * parent must call proceed() before wait(), or both block.
 */
#include "tests/support/child_process.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tempolet {
namespace {

void closeIfOpen(int& fd) {
    if (fd != -1) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::function<int(ChildProcess&)>& body) {
    if (pipe(readyPipe_) != 0 || pipe(proceedPipe_) != 0) {
        std::perror("pipe");
        std::abort();
    }
    // Output still buffered at the fork would be copied and written by both processes.
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        closeIfOpen(readyPipe_[0]);
        closeIfOpen(proceedPipe_[1]);
        int code = body(*this);
        std::fflush(nullptr);
        _exit(code);
    }
    // With its own write end closed, the parent reads end of file if the child ends without
    // ready().
    closeIfOpen(readyPipe_[1]);
    closeIfOpen(proceedPipe_[0]);
    char byte;
    while (read(readyPipe_[0], &byte, 1) < 0) {
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        wait();
    }
    closeIfOpen(readyPipe_[0]);
    closeIfOpen(readyPipe_[1]);
    closeIfOpen(proceedPipe_[0]);
    closeIfOpen(proceedPipe_[1]);
}

void ChildProcess::ready() {
    char byte = 1;
    ssize_t ignored = write(readyPipe_[1], &byte, 1);
    (void)ignored;
    closeIfOpen(readyPipe_[1]);
}

void ChildProcess::awaitProceed() {
    char byte;
    while (read(proceedPipe_[0], &byte, 1) < 0) {
    }
}

void ChildProcess::proceed() {
    // Closing is the message: the child's read returns 0.
    closeIfOpen(proceedPipe_[1]);
}

int ChildProcess::wait() {
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    pid_t child = pid_;
    // Cleared so that the destructor does not signal a process already reaped.
    pid_ = -1;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    proceed();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tempolet
