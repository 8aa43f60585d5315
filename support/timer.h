#pragma once
// Pauses and interval timers; waiting costs no processor time.

#include <cstdint>

namespace tempolet {

// Returns after `milliseconds`, or early when a signal arrives. Gives 0, or
// the platform's code of the step that failed.
int pause(std::uint32_t milliseconds);

// A period measured against the millisecond clock; wrap-around safe.
struct IntervalTimer {
    std::uint32_t startTime;
    std::uint32_t interval;

    void start(std::uint32_t milliseconds);
    // True once the period has run out; a new period then starts at once.
    bool expired();
};

}  // namespace tempolet
