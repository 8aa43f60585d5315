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

// The time-of-day field as the parser reads it: up to two digits, ':', up to
// two digits (sscanf's "%2hu:%2hu"), before any range check. Gives the number
// of characters read, or 0 when the text does not begin so; anything behind
// them the parser ignores.
int readTimeOfDay(const char* text, unsigned short& hours, unsigned short& minutes);

}  // namespace tempolet
