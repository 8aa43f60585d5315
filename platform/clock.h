#pragma once
// The clock of the platform: the only place where the program reads the time.

#include <cstdint>
#include <ctime>

namespace tempolet {

// A source of the current calendar time in whole seconds.
using TimeSource = std::time_t (*)();

// The current calendar time, read from the installed source (time() by default).
std::time_t currentTime();

// Replaces the source of currentTime(); nullptr restores time(). For tests and
// for programs that simulate a clock; costs the scheduler one indirect call.
void setTimeSource(TimeSource source);

// Broken-down local time of `when`, in the zone that TZ or the system sets.
void localTimeOf(std::time_t when, std::tm* out);

// mktime: normalises `fields` in place and gives its calendar time, -1 when it
// cannot be represented.
std::time_t makeLocalTime(std::tm* fields);

// Milliseconds of real time since the program started, modulo 2^32. Only
// differences of two readings mean anything.
std::uint32_t millisecondClock();

}  // namespace tempolet
