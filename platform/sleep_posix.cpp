/*
 * Provides the default sleeps behind a replaceable seam: the public functions forward to whatever
 * SleepSeam::installed holds, at first the two clock_nanosleep versions here.
 */
#include "platform/sleep.h"

#include <errno.h>
#include <time.h>

#include "platform/seams.h"
#include "platform/signals.h"

namespace tempolet {
namespace {

timespec spanOf(std::uint32_t milliseconds) {
    timespec span{};
    span.tv_sec = static_cast<time_t>(milliseconds / 1000u);
    // The remainder becomes nanoseconds: 1500 ms gives 1 s and 500000000 ns, below the full second
    // that clock_nanosleep would reject.
    span.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
    return span;
}

int systemSleepMilliseconds(std::uint32_t milliseconds) {
    timespec span = spanOf(milliseconds);
    // A relative wait: an absolute one would depend on the clock not being shifted.
    int result = clock_nanosleep(CLOCK_MONOTONIC, 0, &span, nullptr);
    return result == EINTR ? 0 : result;
}

void systemSleepSeconds(unsigned seconds) {
    timespec span = spanOf(seconds * 1000u);
    timespec rest{};
    // An interrupted sleep leaves the unslept time in `rest`, so going on does not start the whole
    // span again.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &span, &rest) == EINTR && !stopRequested()) {
        span = rest;
    }
}

}  // namespace

SleepSeam SleepSeam::installed{systemSleepMilliseconds, systemSleepSeconds};

int sleepMilliseconds(std::uint32_t milliseconds) {
    return SleepSeam::installed.sleepMilliseconds(milliseconds);
}

void sleepSeconds(unsigned seconds) {
    SleepSeam::installed.sleepSeconds(seconds);
}

}  // namespace tempolet
