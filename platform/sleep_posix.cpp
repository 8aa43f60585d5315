#include "platform/sleep.h"

#include <errno.h>
#include <time.h>

#include "platform/signals.h"

namespace tempolet {
namespace {

SleepOverride sleepOverride = nullptr;

timespec spanOf(std::uint32_t milliseconds) {
    timespec span{};
    span.tv_sec = static_cast<time_t>(milliseconds / 1000u);
    span.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
    return span;
}

}  // namespace

int sleepMilliseconds(std::uint32_t milliseconds) {
    if (sleepOverride != nullptr) {
        sleepOverride(milliseconds);
        return 0;
    }
    timespec span = spanOf(milliseconds);
    // A relative wait: an absolute one would depend on the clock not being shifted.
    int result = clock_nanosleep(CLOCK_MONOTONIC, 0, &span, nullptr);
    return result == EINTR ? 0 : result;
}

void sleepSeconds(unsigned seconds) {
    if (sleepOverride != nullptr) {
        sleepOverride(seconds * 1000u);
        return;
    }
    timespec span = spanOf(seconds * 1000u);
    timespec rest{};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &span, &rest) == EINTR && !stopRequested()) {
        span = rest;
    }
}

ScopedSleep::ScopedSleep(SleepOverride sleep) : previous_(sleepOverride) {
    sleepOverride = sleep;
}

ScopedSleep::~ScopedSleep() {
    sleepOverride = previous_;
}

}  // namespace tempolet
