#pragma once
// What the ways of starting a child share: how the child tells its parent
// that its exec failed (through a close-on-exec pipe, which a successful exec
// closes unwritten), the environment it is given, and how the parent waits
// for it. Only for the POSIX sources of platform/.

#include <sys/types.h>

#include <vector>

#include "platform/child/captured_command.h"

namespace tempolet {

// In the child after a failed exec: sends errno through `report`, ends with 127.
[[noreturn]] void reportExecFailure(int report);

// In the parent: the errno the child sent through `report`, or 0 once the exec
// closed the pipe.
int readExecReport(int report);

// Our environment with `variables` ("NAME=value", null-terminated) added, each
// in place of the variable of its name, as a null-terminated list for
// `environ`. Made in the parent: the child only points at it.
std::vector<char*> environmentWith(const char* const* variables);

// Waits for the child `pid` to end (with `block` false, only looks whether it
// has), through interruptions by signals. Gives 0 with `end` filled in once it
// has ended; -1 when it has not yet, or when it cannot be waited for.
int waitChild(pid_t pid, bool block, CommandEnd* end);

}  // namespace tempolet
