#pragma once

namespace tempolet {

// Why the command processor could not be started.
struct CommandStartFailure {
    char processor[260] = {};  // the processor as named: COMSPEC, else /bin/sh
    char reason[128] = {};     // the system's reason, e.g. "Too many open files"
};

// Runs `line` through the command processor (COMSPEC, else /bin/sh, with -c)
// in the same terminal, with a normal terminal, and waits until it ends.
// Gives its exit status, or -1 when it could not be started; then, when
// `failure` is given, it says why.
int runCommandLine(const char* line, CommandStartFailure* failure = nullptr);

// Runs `line` as runCommandLine does, or as a test has it run (a seam: see
// platform/seams.h). What the scheduler calls to run a command.
int runCommand(const char* line, CommandStartFailure* failure = nullptr);

}  // namespace tempolet
