/*
 * Supplies tests with a clock they move by hand, conversions between times and text, and time
 * zones that last for a scope. The clock keeps wall time and a wrapping millisecond count
 * separately, and the seam's static functions reach the current one through a shared pointer. Each
 * clock remembers the one it replaced, so nested clocks must end in reverse order.
 */
#include "tests/support/fake_clock.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/date_stamp.h"

namespace tempolet {
namespace {

// The clock seam's functions are plain functions, so they find the clock here.
FakeClock* installedClock = nullptr;

// Falls back to a POSIX rule, which needs no zone files, when the named zone is not installed.
const char* zoneOrRule(const char* name, const char* rule) {
    return zoneInstalled(name) ? name : rule;
}

// The wall-clock reading of a "YYYY-MM-DD HH:MM:SS".
WallClock readingOf(const char* text) {
    std::tm fields{};
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                    &fields.tm_hour, &fields.tm_min, &fields.tm_sec) != 6) {
        std::fprintf(stderr, "bad date and time text: %s\n", text);
        std::abort();
    }
    // std::tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    return wallClockOf(fields);
}

}  // namespace

FakeClock::FakeClock(std::time_t start)
    : wallMilliseconds_(static_cast<std::int64_t>(start) * 1000),
      outer_(installedClock),
      installed_(ClockSeam{readTime, readMilliseconds}) {
    installedClock = this;
}

FakeClock::~FakeClock() {
    installedClock = outer_;
}

std::time_t FakeClock::readTime() {
    // Counts readings through the seam; a test's own call of now() is not counted.
    ++installedClock->reads_;
    return installedClock->now();
}

std::uint32_t FakeClock::readMilliseconds() {
    return installedClock->monotonicMilliseconds_;
}

// Leaves the millisecond count alone, so a jump of the wall clock does not alter measured
// intervals.
void FakeClock::set(std::time_t when) {
    wallMilliseconds_ = static_cast<std::int64_t>(when) * 1000;
}

void FakeClock::advance(std::time_t seconds) {
    wallMilliseconds_ += static_cast<std::int64_t>(seconds) * 1000;
    monotonicMilliseconds_ += static_cast<std::uint32_t>(seconds * 1000);
}

void FakeClock::advanceMilliseconds(std::uint32_t milliseconds) {
    wallMilliseconds_ += milliseconds;
    monotonicMilliseconds_ += milliseconds;
}

std::time_t FakeClock::now() const {
    // Whole seconds, rounded down also before 1970, as time() counts them.
    std::int64_t seconds = wallMilliseconds_ / 1000;
    // Division rounds towards zero: -1500 ms gives -1 with remainder -500, and the step down makes
    // it -2.
    if (wallMilliseconds_ % 1000 < 0) {
        --seconds;
    }
    return static_cast<std::time_t>(seconds);
}

std::uint32_t FakeClock::milliseconds() const {
    return monotonicMilliseconds_;
}

// A reading counts every day as 86,400 seconds from 1970, as UTC does.
std::time_t utcTime(const char* text) {
    return static_cast<std::time_t>(readingOf(text));
}

std::string utcText(std::time_t when) {
    std::tm fields{};
    gmtime_r(&when, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
    return text;
}

bool zoneInstalled(const char* name) {
    return std::filesystem::exists(std::string("/usr/share/zoneinfo/") + name);
}

std::time_t localTime(const char* text) {
    return instantOfWallClock(readingOf(text));
}

std::string localText(std::time_t when) {
    std::tm fields{};
    localTimeOf(when, &fields);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return text;
}

ScopedTimeZone::ScopedTimeZone(const char* zone) : variable_(std::in_place, "TZ", zone) {
    readZoneAgain();
}

ScopedTimeZone::~ScopedTimeZone() {
    // Ended here rather than by the member's own destructor, which would run after the zone is
    // read again.
    variable_.reset();
    readZoneAgain();
}

const char* berlinZone() {
    // The rule's sign is reversed: -1 means one hour ahead of UTC. Summer time runs from the last
    // Sunday in March to the last Sunday in October at 03:00.
    return zoneOrRule("Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3");
}

const char* newYorkZone() {
    // Five hours behind UTC, with summer time from the second Sunday in March to the first in
    // November.
    return zoneOrRule("America/New_York", "EST5EDT,M3.2.0,M11.1.0");
}

}  // namespace tempolet
