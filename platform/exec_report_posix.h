#pragma once
// What the two ways of starting a child share: how the child tells its parent
// that its exec failed (through a close-on-exec pipe, which a successful exec
// closes unwritten), and how the parent waits for it. Only for the POSIX
// sources of platform/.

#include <sys/types.h>

#include "platform/captured_command.h"

namespace tempolet {

// In the child after a failed exec: sends errno through `report`, ends with 127.
[[noreturn]] void reportExecFailure(int report);

// In the parent: the errno the child sent through `report`, or 0 once the exec
// closed the pipe.
int readExecReport(int report);

// Waits for the child `pid` to end (with `block` false, only looks whether it
// has), through interruptions by signals. Gives 0 with `end` filled in once it
// has ended; -1 when it has not yet, or when it cannot be waited for.
int waitChild(pid_t pid, bool block, CommandEnd* end);

}  // namespace tempolet
