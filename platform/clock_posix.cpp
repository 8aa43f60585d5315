#include "platform/clock.h"

#include <time.h>

namespace tempolet {
namespace {

std::time_t systemTime() { return ::time(nullptr); }

TimeSource timeSource = systemTime;

std::uint64_t monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

// Taken at static initialisation, so the clock counts from program start.
const std::uint64_t programStart = monotonicMilliseconds();

}  // namespace

std::time_t currentTime() { return timeSource(); }

void setTimeSource(TimeSource source) { timeSource = source ? source : systemTime; }

void localTimeOf(std::time_t when, std::tm* out) { localtime_r(&when, out); }

std::time_t makeLocalTime(std::tm* fields) { return mktime(fields); }

std::uint32_t millisecondClock() {
    return static_cast<std::uint32_t>(monotonicMilliseconds() - programStart);
}

}  // namespace tempolet
