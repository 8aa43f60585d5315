#pragma once
// Turning an event's command into the line the command processor runs, and
// running it.

#include <cstdint>
#include <ctime>

#include "eventfile/command_line.h"
#include "platform/child/command.h"

namespace tempolet {

// The event a command runs for, which the command learns from its environment:
// TEMPOLET_EVENT_NAME, TEMPOLET_EVENT_NUMBER, TEMPOLET_EVENT_FILE and
// TEMPOLET_EVENT_DUE (the moment it was due, empty for a run by hand).
struct EventOrigin {
    const char* name = "";
    unsigned number = 0;    // among the loaded events in file order, from 1
    const char* file = "";  // the event file, as an absolute path
    bool scheduled = false;
    std::time_t due = 0;  // when `scheduled`
};

// Builds the line for an event (buildCommandLine, with the batch path of the
// current configuration), logs " Executing" with it, then runs it with
// the variables of `origin`. The command's result is not looked at; a command
// processor that cannot be started at all is logged (" Cannot Start", with the
// system's reason).
void executeEventCommand(const char* command, std::uint16_t flags, const EventOrigin& origin);

}  // namespace tempolet
