#pragma once
// The clock of the platform: the only place where the program reads the time
// and the local time zone.

#include <cstdint>
#include <ctime>

namespace tempolet {

// The current calendar time in whole seconds, for a program's main loop and
// its log's timestamps; the schedule is given the time instead. (A seam: see
// platform/seams.h.)
std::time_t currentTime();

// Broken-down local time of `when`, in the zone that TZ or the system sets.
// The zone is read at the first call and then only by followSystemZone(), so
// a call costs no system call.
void localTimeOf(std::time_t when, std::tm* out);

// Reads the system's zone again when it has changed since it was last read,
// for a program that runs for long. Only with TZ unset, where the zone is the
// system's: one stat of /etc/localtime when nothing changed.
void followSystemZone();

// Reads the zone setting again, TZ or the system's zone, as tzset does: for
// a program or a test that has changed TZ.
void readZoneAgain();

// Counts the times the zone has been read again (by followSystemZone or
// readZoneAgain), so that what was worked out from the zone before can be
// known to be stale.
std::uint32_t zoneReadings();

// Milliseconds of real time since the program started, modulo 2^32. Only
// differences of two readings mean anything. (A seam: see platform/seams.h.)
std::uint32_t millisecondClock();

}  // namespace tempolet
