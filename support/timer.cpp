#include "support/timer.h"

#include "platform/clock.h"
#include "platform/sleep.h"

namespace tempolet {

int pause(std::uint32_t milliseconds) {
    return sleepMilliseconds(milliseconds);
}

void IntervalTimer::start(std::uint32_t milliseconds) {
    startTime = millisecondClock();
    interval = milliseconds;
}

bool IntervalTimer::expired() {
    std::uint32_t now = millisecondClock();
    // Unsigned difference: right across a wrap-around of the clock.
    if (now - startTime < interval) {
        return false;
    }
    startTime = now;
    return true;
}

}  // namespace tempolet
