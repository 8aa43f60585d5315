#pragma once
// Turning an event's command into the line the command processor runs, and
// running it.

#include <cstddef>
#include <cstdint>

#include "platform/command.h"

namespace tempolet {

// Room for the longest line: a 259-character batch path, a blank and a
// 79-character command, with space to spare.
inline constexpr std::size_t COMMAND_LINE_SIZE = 520;

// Writes the line to run: `command` unchanged when `flags` has EVENT_VERBATIM,
// else the batch path of the current configuration, one blank and `command`
// (one blank and the command when there is no batch path).
void buildCommandLine(char (&buffer)[COMMAND_LINE_SIZE], const char* command, std::uint16_t flags);

// The same line with `batchPath` in place of the current configuration's, for
// a tool that reads an event file without running it.
void buildCommandLine(char (&buffer)[COMMAND_LINE_SIZE], const char* batchPath, const char* command,
                      std::uint16_t flags);

// Builds the line for an event, logs " Executing" with it, then runs it. The
// command's result is not looked at; a command processor that cannot be
// started at all is logged (" Cannot Start", with the system's reason).
void executeEventCommand(const char* command, std::uint16_t flags);

}  // namespace tempolet
