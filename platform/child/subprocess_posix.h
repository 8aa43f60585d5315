#pragma once
// The one way a child process is started, for every runner of a command: what
// it runs, its environment, its process group, its standard streams passed on
// or piped, and a failed exec told to the parent through a close-on-exec pipe
// that a successful exec closes unwritten. Each runner configures it and keeps
// its own policy (the terminal, the signals, a time limit) around it. Only for
// the POSIX sources of platform/.

#include <sys/types.h>

#include <vector>

#include "platform/child/captured_command.h"

namespace tempolet {

// What the child gets in place of one of our standard streams.
enum class ChildStream {
    passed,  // ours, as it is
    piped,   // a new pipe, whose other end we keep
    joined,  // standard error only: standard output's pipe, so that their order is kept
};

// What a child runs, and with what.
struct ChildSetup {
    const char* program = nullptr;           // looked for along PATH when it holds no slash
    const char* const* arguments = nullptr;  // argument 0 first, null-terminated
    // Our environment with these ("NAME=value", null-terminated) added, each in
    // place of the variable of its name; null for ours as it is.
    const char* const* variables = nullptr;
    ChildStream streams[3] = {ChildStream::passed, ChildStream::passed, ChildStream::passed};
    bool ownGroup = false;  // in a process group of its own, which it leads
    // Called in the child once its streams and group are set, right before its
    // exec: the rest of the caller's policy (its signals, the terminal). Must
    // be safe after a fork. Null for none.
    void (*inChild)(void* context) = nullptr;
    // Called in the parent right after the fork, before the exec is waited
    // for: what the caller's policy does at once (a limit's clock, the
    // terminal). Null for none.
    void (*inParent)(void* context, pid_t pid) = nullptr;
    void* context = nullptr;  // handed to both
};

class Subprocess {
  public:
    Subprocess() = default;
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // Starts `setup` and waits for its exec. Gives 0; or -1 with errno set,
    // when no pipe or process could be made (made() is false then) or when the
    // exec failed (the child has been waited for).
    int start(const ChildSetup& setup);

    // Whether start() made a process, whether or not its exec then failed.
    bool made() const { return made_; }
    // The child that start() started; -1 before, or when it failed.
    pid_t pid() const { return pid_; }

    // Our end of the child's stream `number` (0, 1 or 2) when it is piped:
    // the writing end of its input, the reading end of its output; else -1.
    int pipeEnd(int number) const { return ours_[number]; }
    // Closes that end early (its input then ends).
    void closePipeEnd(int number);

  private:
    [[noreturn]] void becomeChild(const ChildSetup& setup, int report);
    int openPipes(const ChildSetup& setup);
    void closeChildEnds();

    std::vector<char*> environment_;  // made in the parent: the child only points at it
    pid_t pid_ = -1;
    bool made_ = false;
    int ours_[3] = {-1, -1, -1};
    int theirs_[3] = {-1, -1, -1};
};

// Waits for the child `pid` to end, through interruptions by signals. Gives 0
// with `end` filled in, or -1 when it cannot be waited for.
int waitChild(pid_t pid, CommandEnd* end);

// A descriptor 0, 1 or 2 that is closed would be taken by a pipe and then
// overwritten in the child; gives it /dev/null first.
void fillStandardDescriptors();

}  // namespace tempolet
