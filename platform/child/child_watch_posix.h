#pragma once
// How tempolet-run's commands are watched while they run (the captured
// command and the failure notice's shell): the signals meanwhile, the pipe
// that wakes the wait when the command ends, and the time limit with the
// process group and the terminal that go with it. Only for the POSIX sources
// of platform/.

#include <signal.h>
#include <sys/types.h>

#include <cstdint>

#include "platform/child/captured_command.h"
#include "platform/child/subprocess_posix.h"

namespace tempolet {

// Our signal handling while a command runs: SIGINT and SIGQUIT ignored (from a
// terminal they reach the command as well), SIGTERM and SIGHUP passed on to it
// (unless they were ignored at our start), SIGPIPE ignored, SIGCHLD waking the
// wait. The handled signals stay blocked from install() to unblock(), so that
// one coming before the command's pid is known is passed on, not lost.
class SignalGuard {
  public:
    // `stops`: SIGCHLD also when the command stops, not only when it ends.
    void install(bool stops);
    void unblock() const;
    // Our dispositions and mask as they were; in the child before its exec.
    void restore() const;
    // Once the command has ended: SIGINT too asks us to stop waiting (unless
    // it was ignored before install()).
    void takeInterrupts() const;
    // Whether SIGTERM or SIGHUP (or, after takeInterrupts(), SIGINT) has come
    // since install(); each also wakes the wait.
    static bool stopArrived();

  private:
    static constexpr int kChanged = 6;
    struct sigaction old_[kChanged] = {};
    sigset_t oldMask_{};
    sigset_t handled_{};
};

// The pipe whose read end wakes a poll when SIGCHLD comes; made once. Gives 0,
// or -1 when it cannot be made.
int openWakePipe();
int wakeDescriptor();
void drainWake();

// The process that runs the command, and how its time limit is kept. With a
// limit the command gets a process group of its own, which the limit's signals
// reach whole (the command and every process it started, as timeout(1) does);
// when we hold the terminal's foreground, the command's group holds it while
// it runs, so that the terminal's keys (Ctrl-C, Ctrl-Z) reach the command and
// not us. A stop of the command by the terminal is passed on to our own group,
// as the terminal would have stopped it, and undone when we are continued.
// Without a limit the command stays in our group, as any child does, unless
// `ownGroup` asks for one all the same. Our signals are guarded from before
// the fork (so that one that comes before the command's pid is known is
// passed on, not lost) until the watch goes.
class ChildWatch {
  public:
    // Gives a closed standard descriptor /dev/null first: nothing of ours
    // may take its place.
    explicit ChildWatch(const TimeLimit& limit, bool ownGroup = false);
    ~ChildWatch();
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

    // Starts `setup` under the watch: its group and its steps around the fork
    // are set here (`setup.inChild`, when given, runs in the child once it has
    // the terminal, and the child's signals are put back as ours were before
    // its exec). Gives 0, or -1 with errno set and `end->started` false when
    // not even a process could be made.
    int start(ChildSetup setup, CommandEnd* end);
    Subprocess& child() { return child_; }
    const SignalGuard& guard() const { return guard_; }

    // Milliseconds to the next step of the limit, for a poll; -1 for none.
    int waitMilliseconds() const;
    // Takes the step of the limit whose moment has come: SIGTERM, then SIGKILL.
    void enforce();
    // Looks, without waiting, whether the command has ended: 0 with `end`
    // filled in when it has (`timedOut` set when its limit ran out), -1 while
    // it runs. A stop is dealt with here.
    int reap(CommandEnd* end);
    // Whether the limit has run out (SIGTERM has gone to the command).
    bool limitReached() const { return step_ > 0; }
    // Signals the command (its group, with a limit) as SIGTERM or SIGHUP to us
    // would reach it. Safe in a signal handler.
    static void passOn(int number);

  private:
    static void inChild(void* context);
    static void inParent(void* context, pid_t pid);
    void signalGroup(int number) const;
    void giveTerminal() const;
    void takeTerminal() const;
    void passStopOn(int stopSignal);

    TimeLimit limit_;
    bool ownGroup_;
    int terminal_ = -1;  // our controlling terminal, when we are its foreground
    pid_t pid_ = -1;
    std::uint64_t started_ = 0;  // monotonic milliseconds at the fork
    int step_ = 0;               // 0 nothing sent, 1 SIGTERM sent, 2 SIGKILL sent
    SignalGuard guard_;
    bool guarded_ = false;  // guard_ installed
    Subprocess child_;
    void (*callerStep_)(void* context) = nullptr;  // setup.inChild as given
    void* callerContext_ = nullptr;
};

}  // namespace tempolet
