/*
 * Keeps a calendar count and a millisecond count that move only when told to, and passes two
 * static functions to the platform clock to read them. Those functions reach their object through
 * installedClock, which the constructor sets and the destructor puts back, so nested clocks must
 * go in the reverse order of their making. Nothing here locks this shared pointer.
 */
#include "support/settable_clock.h"

namespace tempolet {
namespace {

// The clock sources are plain functions, so they find the clock here.
SettableClock* installedClock = nullptr;

}  // namespace

SettableClock::SettableClock(std::time_t start)
    : wallMilliseconds_(static_cast<std::int64_t>(start) * 1000),
      outer_(installedClock),
      installed_(readTime, readMilliseconds) {
    // Set only after outer_ has taken the earlier pointer in the initializer list.
    installedClock = this;
}

SettableClock::~SettableClock() {
    installedClock = outer_;
}

std::time_t SettableClock::readTime() {
    // Only reads through the installed clock count; a direct call of now() does not.
    ++installedClock->reads_;
    return installedClock->now();
}

std::uint32_t SettableClock::readMilliseconds() {
    return installedClock->monotonicMilliseconds_;
}

void SettableClock::set(std::time_t when) {
    wallMilliseconds_ = static_cast<std::int64_t>(when) * 1000;
}

void SettableClock::advance(std::time_t seconds) {
    wallMilliseconds_ += static_cast<std::int64_t>(seconds) * 1000;
    monotonicMilliseconds_ += static_cast<std::uint32_t>(seconds * 1000);
}

void SettableClock::advanceMilliseconds(std::uint32_t milliseconds) {
    wallMilliseconds_ += milliseconds;
    monotonicMilliseconds_ += milliseconds;
}

std::time_t SettableClock::now() const {
    // Whole seconds, rounded down also before 1970, as time() counts them.
    std::int64_t seconds = wallMilliseconds_ / 1000;
    // Division rounds towards zero: -1500 gives -1 with remainder -500, and the step down makes it
    // -2.
    if (wallMilliseconds_ % 1000 < 0) {
        --seconds;
    }
    return static_cast<std::time_t>(seconds);
}

std::uint32_t SettableClock::milliseconds() const {
    return monotonicMilliseconds_;
}

long SettableClock::reads() const {
    return reads_;
}

}  // namespace tempolet
