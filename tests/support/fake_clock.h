#pragma once
// Test control of the clock and the time zone: the one fake clock of the unit
// tests and the benchmarks.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/seams.h"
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

// The one fake clock of the unit tests and the benchmarks: while it lives,
// the calendar time and the millisecond clock of the program stand still
// until the test sets them or moves them on. One made while another lives
// replaces it until it goes; then the one it found is back.
class FakeClock {
  public:
    explicit FakeClock(std::time_t start = 0);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    // Sets the calendar time (a clock change: the millisecond clock goes on
    // from where it was), as a count or as a local "YYYY-MM-DD HH:MM:SS".
    void set(std::time_t when);
    void set(const char* local) { set(localTime(local)); }
    // Moves both clocks on.
    void advance(std::time_t seconds);
    void advanceMilliseconds(std::uint32_t milliseconds);
    // The calendar time (whole seconds) and the millisecond clock as the
    // program reads them.
    std::time_t now() const;
    std::uint32_t milliseconds() const;
    // How often the program has read the calendar time since this clock was
    // installed.
    long reads() const { return reads_; }

  private:
    static std::time_t readTime();
    static std::uint32_t readMilliseconds();

    std::int64_t wallMilliseconds_;  // calendar time in milliseconds
    std::uint32_t monotonicMilliseconds_ = 0;
    long reads_ = 0;
    FakeClock* outer_;
    ScopedSeam<ClockSeam> installed_;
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
