#pragma once
// Turning an event's command into the line the command processor runs, and
// running it.

#include <cstdint>

#include "eventfile/command_line.h"
#include "platform/command.h"

namespace tempolet {

// Writes the line to run: `command` unchanged when `flags` has EVENT_VERBATIM,
// else the batch path of the current configuration, one blank and `command`
// (one blank and the command when there is no batch path).
void buildCommandLine(char (&buffer)[COMMAND_LINE_SIZE], const char* command, std::uint16_t flags);

// Builds the line for an event, logs " Executing" with it, then runs it. The
// command's result is not looked at; a command processor that cannot be
// started at all is logged (" Cannot Start", with the system's reason).
void executeEventCommand(const char* command, std::uint16_t flags);

}  // namespace tempolet
