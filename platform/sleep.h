#pragma once
// Waits that cost no processor time. They sleep with clock_nanosleep, which
// time-shifting test tools translate; no interval timers or alarms.

#include <cstdint>

namespace tempolet {

// One one-shot wait of `milliseconds`. A signal that reaches a handler ends it
// early; that is no failure. Gives 0, or the error number of the wait.
int sleepMilliseconds(std::uint32_t milliseconds);

// Sleeps whole seconds, going on after a signal, but not after one that
// requested a stop: then it returns at once.
void sleepSeconds(unsigned seconds);

// What a test puts in the place of both waits: it is given each wait's
// length and returns at once.
using SleepOverride = void (*)(std::uint32_t milliseconds);

// Sends both waits to `sleep` for its lifetime (null: the real waits), then
// puts back what it found.
class ScopedSleep {
  public:
    explicit ScopedSleep(SleepOverride sleep);
    ~ScopedSleep();
    ScopedSleep(const ScopedSleep&) = delete;
    ScopedSleep& operator=(const ScopedSleep&) = delete;

  private:
    SleepOverride previous_;
};

}  // namespace tempolet
