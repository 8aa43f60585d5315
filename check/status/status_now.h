#pragma once
// The parts of the status view that say what runs now, what a reload would
// change and what was missed while no scheduler ran: lines under the record
// file's, two columns of the table, and the keys of the JSON objects.

#include <ctime>
#include <string>
#include <vector>

#include "check/status/status.h"

namespace tempolet {

// "Log: ...", then, with a scheduler running, "Running: ..." and "Event file:
// ...", each ended by a line feed.
std::string runStateLines(const StatusView& view, std::time_t now);

// Adds to the table (its header, then a row per event) MISSED, each event's
// last missed run, when the log can tell, and NOTE, when an event runs now or
// the running scheduler does not have it yet.
void addRunStateColumns(const StatusView& view, std::vector<std::vector<std::string>>& rows,
                        std::time_t now);

// The keys that follow "records" in the first object: "state", "log",
// "missed_known", "last_down"; each begins with a comma.
std::string runStateJson(const StatusView& view, std::time_t now);

// The keys that end the object of the event at `index` of the view:
// "last_missed", "loaded", "running".
std::string eventRunStateJson(const StatusView& view, std::size_t index);

}  // namespace tempolet
