#pragma once
// A command line run through /bin/sh with a text on its standard input: the
// failure notice of tempolet-run.

#include <string>

#include "platform/child/captured_command.h"

namespace tempolet {

// Runs `line` as `/bin/sh -c line`, with `input` on its standard input, its
// output on this process's own, and this process's environment with
// `variables` ("NAME=value", null-terminated; null for none) added, each in
// place of the variable of its name. It runs within `limit` (a process group of
// its own, as runCapturedCommand gives a command with a limit) and with the
// same signal handling. A command that leaves its input unread is not waited
// for on that account. Gives 0 with `end` filled in, or -1 when it could not be
// started, with `end->started` false when not even a process could be made.
int runShellCommand(const char* line, const std::string& input, const char* const* variables,
                    const TimeLimit& limit, CommandEnd* end);

}  // namespace tempolet
