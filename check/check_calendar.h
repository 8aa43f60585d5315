#pragma once
// A month as a grid of weeks with the days on which events run marked.

#include <string>

#include "schedule/event_list.h"

namespace tempolet {

// The month `year`-`month` (1..12) as `cal -m` draws it, Monday first, each
// day followed by '*' when at least one event of `events` matches it; then a
// blank line and, per marked day, `YYYY-MM-DD Www  #N HH:MM  #N HH:MM ...`
// with its events in the order the scheduler takes them, each at the local
// time it runs, and ` (late, due HH:MM)` behind one that runs after its own
// time. The events are not touched; their search is left without a position.
std::string renderCalendar(EventList& events, int year, int month);

}  // namespace tempolet
