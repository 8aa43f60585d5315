#pragma once

namespace tempolet {

// Runs `line` through the command processor (COMSPEC, else /bin/sh, with -c)
// in the same terminal, with a normal terminal, and waits until it ends.
// Gives its exit status, or -1 when it could not be started.
int runCommandLine(const char* line);

}  // namespace tempolet
