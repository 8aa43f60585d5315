#pragma once

namespace tempolet {

// Runs `line` through the command processor (COMSPEC, else /bin/sh, with -c)
// in the same terminal, with a normal terminal, and waits until it ends. It
// inherits this process's environment, with `variables` (null, or a
// null-terminated list of "NAME=value") added: each in place of an inherited
// variable of its name. Gives its exit status, or -1: when the processor could
// not be started, or when it was started but could not be waited for
// (commandStartFailed() tells the two apart).
int runCommandLine(const char* line, const char* const* variables = nullptr);

// Runs `line` as runCommandLine does, or as a test has it run (a seam: see
// platform/seams.h). What the scheduler calls to run a command.
int runCommand(const char* line, const char* const* variables = nullptr);

// Right after runCommand gave -1: whether the processor never started (the
// error then says why), rather than ran without being waited for.
bool commandStartFailed();

// The command processor as it is named: COMSPEC, else /bin/sh.
const char* commandProcessor();

}  // namespace tempolet
