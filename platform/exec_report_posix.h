#pragma once
// How a child tells its parent that its exec failed: through a close-on-exec
// pipe, which a successful exec closes unwritten. Only for the POSIX sources
// of platform/.

namespace tempolet {

// In the child after a failed exec: sends errno through `report`, ends with 127.
[[noreturn]] void reportExecFailure(int report);

// In the parent: the errno the child sent through `report`, or 0 once the exec
// closed the pipe.
int readExecReport(int report);

}  // namespace tempolet
