#include "platform/child/child_watch_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/signals.h"

namespace tempolet {
namespace {

constexpr int kChangedSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD};

// Read by the signal handlers, so kept plain and global.
int wakeRead = -1;
int wakeWrite = -1;
volatile sig_atomic_t commandPid = 0;
volatile sig_atomic_t commandHasGroup = 0;
volatile sig_atomic_t stopCame = 0;

void noteChild(int) {
    int saved = errno;
    (void)!write(wakeWrite, "c", 1);
    errno = saved;
}

void passOnToCommand(int number) {
    ChildWatch::passOn(number);
    stopCame = 1;
    noteChild(number);
}

void setAction(int number, void (*handler)(int), bool stops, struct sigaction* old) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | (number == SIGCHLD && !stops ? SA_NOCLDSTOP : 0);
    sigaction(number, &action, old);
}

std::uint64_t monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

// Our controlling terminal, open, when our process group is its foreground;
// else -1.
int foregroundTerminal() {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && tcgetpgrp(fd) != getpgrp()) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// tcsetpgrp from outside the foreground raises SIGTTOU, which would stop us.
void setForeground(int terminal, pid_t group) {
    sigset_t ttou;
    sigset_t before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    tcsetpgrp(terminal, group);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool isTerminalStop(int number) {
    return number == SIGTSTP || number == SIGTTIN || number == SIGTTOU;
}

}  // namespace

void SignalGuard::install(bool stops) {
    stopCame = 0;
    sigemptyset(&handled_);
    for (int number : {SIGCHLD, SIGTERM, SIGHUP}) {
        sigaddset(&handled_, number);
    }
    sigprocmask(SIG_BLOCK, &handled_, &oldMask_);
    for (int i = 0; i < kChanged; ++i) {
        int number = kChangedSignals[i];
        void (*handler)(int) = SIG_IGN;
        if (number == SIGTERM || number == SIGHUP) {
            // nohup ignores SIGHUP: it stays ignored, and is not passed on.
            handler =
                signalDisposition(number) == SignalDisposition::ignored ? SIG_IGN : passOnToCommand;
        } else if (number == SIGCHLD) {
            handler = noteChild;
        }
        setAction(number, handler, stops, &old_[i]);
    }
}

void SignalGuard::takeInterrupts() const {
    if (old_[0].sa_handler != SIG_IGN || (old_[0].sa_flags & SA_SIGINFO) != 0) {
        setAction(SIGINT, passOnToCommand, false, nullptr);
    }
}

bool SignalGuard::stopArrived() {
    return stopCame != 0;
}

void SignalGuard::unblock() const {
    // Whatever mask we were started with, the handlers must be able to run.
    sigprocmask(SIG_UNBLOCK, &handled_, nullptr);
}

void SignalGuard::restore() const {
    for (int i = 0; i < kChanged; ++i) {
        sigaction(kChangedSignals[i], &old_[i], nullptr);
    }
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
}

int openWakePipe() {
    if (wakeRead >= 0) {
        return 0;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    wakeRead = wake[0];
    wakeWrite = wake[1];
    return 0;
}

int wakeDescriptor() {
    return wakeRead;
}

void drainWake() {
    char bytes[64];
    while (read(wakeRead, bytes, sizeof bytes) > 0) {
    }
}

ChildWatch::ChildWatch(const TimeLimit& limit, bool ownGroup)
    : limit_(limit), ownGroup_(ownGroup || limit.seconds > 0) {
    fillStandardDescriptors();
    if (ownGroup_) {
        terminal_ = foregroundTerminal();
    }
}

ChildWatch::~ChildWatch() {
    const int saved = errno;  // what the run's failure left, for its caller
    if (guarded_) {
        guard_.restore();
    }
    if (pid_ > 0) {
        takeTerminal();
    }
    commandPid = 0;
    commandHasGroup = 0;
    if (terminal_ >= 0) {
        close(terminal_);
    }
    errno = saved;
}

int ChildWatch::start(ChildSetup setup, CommandEnd* end) {
    if (openWakePipe() != 0) {
        end->started = false;
        return -1;
    }
    guard_.install(ownGroup_);
    guarded_ = true;
    callerStep_ = setup.inChild;
    callerContext_ = setup.context;
    setup.ownGroup = ownGroup_;
    setup.inChild = inChild;
    setup.inParent = inParent;
    setup.context = this;
    if (child_.start(setup) != 0) {
        end->started = child_.made();
        return -1;
    }
    return 0;
}

// In the child, once it leads its group: takes the terminal (done here as well
// as in the parent, whichever comes first: the command must not read the
// terminal before its group has it), then puts our signals back.
void ChildWatch::inChild(void* context) {
    const auto* watch = static_cast<const ChildWatch*>(context);
    if (watch->ownGroup_ && watch->terminal_ >= 0) {
        setForeground(watch->terminal_, getpid());
    }
    if (watch->callerStep_ != nullptr) {
        watch->callerStep_(watch->callerContext_);
    }
    watch->guard_.restore();
}

// Right after the fork: starts the limit's clock and hands the terminal over.
void ChildWatch::inParent(void* context, pid_t pid) {
    auto* watch = static_cast<ChildWatch*>(context);
    watch->pid_ = pid;
    watch->started_ = monotonicMilliseconds();
    if (watch->ownGroup_) {
        watch->giveTerminal();
    }
    // Without a limit, what is passed on reaches the command alone, as it did
    // before a guard gave it a group.
    commandHasGroup = watch->limit_.seconds > 0 ? 1 : 0;
    commandPid = pid;
    watch->guard_.unblock();
}

int ChildWatch::waitMilliseconds() const {
    // A grace of 0 sends no SIGKILL, as timeout(1) has it.
    if (limit_.seconds == 0 || step_ == 2 || (step_ == 1 && limit_.graceSeconds == 0)) {
        return -1;
    }
    const std::uint64_t limit = static_cast<std::uint64_t>(limit_.seconds) * 1000u;
    const std::uint64_t due =
        step_ == 0 ? limit : limit + static_cast<std::uint64_t>(limit_.graceSeconds) * 1000u;
    const std::uint64_t elapsed = monotonicMilliseconds() - started_;
    if (elapsed >= due) {
        return 0;
    }
    const std::uint64_t left = due - elapsed;
    return left > 3600000u ? 3600000 : static_cast<int>(left);
}

void ChildWatch::enforce() {
    if (step_ == 2 || waitMilliseconds() != 0) {
        return;
    }
    ++step_;
    signalGroup(step_ == 1 ? SIGTERM : SIGKILL);
}

int ChildWatch::reap(CommandEnd* end) {
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &status, WNOHANG | (ownGroup_ ? WUNTRACED : 0));
    } while (got < 0 && errno == EINTR);
    if (got != pid_) {
        return -1;
    }
    if (WIFSTOPPED(status)) {
        passStopOn(WSTOPSIG(status));
        return -1;
    }
    end->signaled = WIFSIGNALED(status);
    end->code = end->signaled ? WTERMSIG(status) : WEXITSTATUS(status);
    end->timedOut = step_ > 0;
    takeTerminal();
    pid_ = -1;
    commandPid = 0;
    return 0;
}

void ChildWatch::passOn(int number) {
    pid_t pid = commandPid;
    if (pid > 0) {
        kill(commandHasGroup ? -pid : pid, number);
    }
}

void ChildWatch::signalGroup(int number) const {
    kill(-pid_, number);
    // A stopped process takes the signal only once it is continued.
    if (number != SIGKILL) {
        kill(-pid_, SIGCONT);
    }
}

void ChildWatch::giveTerminal() const {
    if (terminal_ >= 0) {
        setForeground(terminal_, pid_);
    }
}

void ChildWatch::takeTerminal() const {
    if (terminal_ >= 0 && tcgetpgrp(terminal_) != getpgrp()) {
        setForeground(terminal_, getpgrp());
    }
}

// The terminal stopped the command (Ctrl-Z): our own group is stopped the same
// way, so that the shell that started it sees the job stopped and takes the
// terminal; once we are continued, so is the command, with the terminal when
// we got it back.
void ChildWatch::passStopOn(int stopSignal) {
    if (terminal_ < 0 || !isTerminalStop(stopSignal)) {
        return;
    }
    takeTerminal();
    kill(0, SIGTSTP);
    if (tcgetpgrp(terminal_) == getpgrp()) {
        giveTerminal();
    }
    kill(-pid_, SIGCONT);
}

}  // namespace tempolet
