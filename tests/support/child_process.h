#pragma once
// A forked copy of the test program that does one thing, for the cases that
// need a second process: a lock held by another copy, a terminal of its own.

#include <sys/types.h>

#include <functional>

namespace tempolet {

class ChildProcess {
  public:
    // Forks; the child runs `body` and exits with its result. The constructor
    // returns once the child has called ready() (or has ended).
    explicit ChildProcess(const std::function<int(ChildProcess&)>& body);
    // Kills and reaps a child still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // In the child: lets the parent's constructor return.
    void ready();
    // In the child: blocks until the parent calls proceed() (or ends).
    void awaitProceed();
    // In the parent: lets the child past awaitProceed().
    void proceed();
    // In the parent: waits for the child; its exit code, or 128 + the signal
    // that ended it.
    int wait();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int readyPipe_[2] = {-1, -1};
    int proceedPipe_[2] = {-1, -1};
};

}  // namespace tempolet
