#pragma once

#include <string>

#include "schedule/event_list.h"

namespace tempolet {

// Parses one event line (name, date rule, time, command, flags) and appends
// the new event to `list`. Gives 0, or -1 when the line is in error; then
// nothing is appended and `why`, when given, says which field was refused, what
// was expected and what was found ("time of day: expected HH:MM, found
// '25:00'"). Writes no message; with no `why` no reason is ever formatted.
int parseEventLine(EventList& list, const char* line, std::string* why = nullptr);

}  // namespace tempolet
