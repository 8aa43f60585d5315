#pragma once

#include "schedule/event_list.h"

namespace tempolet {

// Parses one event line (name, date rule, time, command, flags) and appends
// the new event to `list`. Gives 0, or -1 when the line is in error; then
// nothing is appended. Writes no message.
int parseEventLine(EventList& list, const char* line);

}  // namespace tempolet
