#pragma once
// Waits that cost no processor time. They sleep with clock_nanosleep, which
// time-shifting test tools translate; no interval timers or alarms. (A seam:
// see platform/seams.h.)

#include <cstdint>

namespace tempolet {

// One one-shot wait of `milliseconds`. A signal that reaches a handler ends it
// early; that is no failure. Gives 0, or the error number of the wait.
int sleepMilliseconds(std::uint32_t milliseconds);

// Sleeps whole seconds, going on after a signal, but not after one that
// requested a stop: then it returns at once.
void sleepSeconds(unsigned seconds);

}  // namespace tempolet
