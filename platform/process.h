#pragma once

namespace tempolet {

// Ends the process with `code` after flushing the standard streams and
// restoring the terminal.
[[noreturn]] void exitProcess(int code);

}  // namespace tempolet
