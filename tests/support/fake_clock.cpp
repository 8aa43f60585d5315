#include "tests/support/fake_clock.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/clock.h"
#include "support/date_stamp.h"

namespace tempolet {
namespace {

std::time_t fakeNow = 0;
long fakeReads = 0;

std::time_t readFakeClock() {
    ++fakeReads;
    return fakeNow;
}

const char* zoneOrRule(const char* name, const char* rule) {
    return zoneInstalled(name) ? name : rule;
}

std::tm fieldsOf(const char* text) {
    std::tm fields{};
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                    &fields.tm_hour, &fields.tm_min, &fields.tm_sec) != 6) {
        std::fprintf(stderr, "bad date and time text: %s\n", text);
        std::abort();
    }
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    return fields;
}

}  // namespace

std::time_t utcTime(const char* text) {
    std::tm fields = fieldsOf(text);
    return timegm(&fields);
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
    const std::tm fields = fieldsOf(text);
    return instantOfWallClock(
        wallClockOf(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                    fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec));
}

std::string localText(std::time_t when) {
    std::tm fields{};
    localTimeOf(when, &fields);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return text;
}

FakeClock::FakeClock(std::time_t start) {
    fakeNow = start;
    fakeReads = 0;
    setTimeSource(readFakeClock);
}

FakeClock::~FakeClock() {
    setTimeSource(nullptr);
}

void FakeClock::set(std::time_t when) {
    fakeNow = when;
}

void FakeClock::advance(std::time_t seconds) {
    fakeNow += seconds;
}

std::time_t FakeClock::now() const {
    return fakeNow;
}

long FakeClock::reads() const {
    return fakeReads;
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
    if (const char* current = std::getenv("TZ")) {
        saved_ = current;
    }
    if (zone != nullptr) {
        setenv("TZ", zone, 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (saved_) {
        setenv("TZ", saved_->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

const char* berlinZone() {
    return zoneOrRule("Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3");
}

const char* newYorkZone() {
    return zoneOrRule("America/New_York", "EST5EDT,M3.2.0,M11.1.0");
}

}  // namespace tempolet
