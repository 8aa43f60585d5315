#pragma once
// Test control of the clock and the time zone: the one fake clock of the unit
// tests, the benchmarks and the fuzz targets.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "support/settable_clock.h"
#include "tests/support/scoped_variable.h"

namespace tempolet {

// Calendar time of a local "YYYY-MM-DD HH:MM:SS" in the current zone, by the
// program's own rule (a skipped time is the end of the gap, a repeated one its
// first instance). Aborts the test program on a malformed text.
std::time_t localTime(const char* text);

// Calendar time of a UTC "YYYY-MM-DD HH:MM:SS". Aborts on a malformed text.
std::time_t utcTime(const char* text);

// The UTC "YYYY-MM-DD HH:MM:SS" of `when`.
std::string utcText(std::time_t when);

// The local "YYYY-MM-DD HH:MM:SS" of `when`, for messages.
std::string localText(std::time_t when);

// The one fake clock of the unit tests, the benchmarks and the fuzz targets:
// a settable clock that also takes a local "YYYY-MM-DD HH:MM:SS".
class FakeClock : public SettableClock {
  public:
    using SettableClock::set;
    using SettableClock::SettableClock;
    void set(const char* local) { set(localTime(local)); }
};

// Sets TZ (and tzset) for its lifetime, then restores the former setting;
// a null zone unsets TZ, so that the system's zone applies.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<ScopedVariable> variable_;
};

// A zone name when its data is installed, else the POSIX rule that gives the
// same current transitions, so that tests do not depend on the tzdata package.
const char* berlinZone();
const char* newYorkZone();

// Whether the zone data of `name` (e.g. "Europe/Dublin") is installed.
bool zoneInstalled(const char* name);

}  // namespace tempolet
