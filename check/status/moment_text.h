#pragma once
// Moments as the status view and the missed runs show them, to the second.

#include <ctime>
#include <string>

namespace tempolet {

// "2024-03-08 Fri 09:00:01 +0100": the local date, weekday, time and offset.
std::string momentToTheSecond(std::time_t when);

// "2024-03-09 Sat 23:30 +0100", as the runs are listed.
std::string momentToTheMinute(std::time_t when);

}  // namespace tempolet
