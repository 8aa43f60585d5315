#pragma once
// The line that the command processor runs for an event.

#include <cstddef>
#include <cstdint>

namespace tempolet {

// Room for the longest line: a 259-character batch path, a blank and a
// 79-character command, with space to spare.
inline constexpr std::size_t COMMAND_LINE_SIZE = 520;

// Writes the line to run: `command` unchanged when `flags` has EVENT_VERBATIM,
// else `batchPath`, one blank and `command` (one blank and the command when
// there is no batch path).
void buildCommandLine(char (&buffer)[COMMAND_LINE_SIZE], const char* batchPath, const char* command,
                      std::uint16_t flags);

}  // namespace tempolet
