#pragma once
// Test control of the clock and the time zone.

#include <ctime>
#include <optional>
#include <string>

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

// Installs a clock that stands still until it is set or advanced; restores
// the real clock when it goes out of scope. One at a time.
class FakeClock {
  public:
    explicit FakeClock(std::time_t start = 0);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void set(std::time_t when);
    void set(const char* local) { set(localTime(local)); }
    void advance(std::time_t seconds);
    std::time_t now() const;
    // How often the program has read this clock since it was installed.
    long reads() const;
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
    std::optional<std::string> saved_;
};

// A zone name when its data is installed, else the POSIX rule that gives the
// same current transitions, so that tests do not depend on the tzdata package.
const char* berlinZone();
const char* newYorkZone();

// Whether the zone data of `name` (e.g. "Europe/Dublin") is installed.
bool zoneInstalled(const char* name);

}  // namespace tempolet
