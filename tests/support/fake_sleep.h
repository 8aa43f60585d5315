#pragma once
// Test control of the program's waits: the one fake of them for the unit tests.

#include <cstdint>
#include <functional>

#include "platform/seams.h"

namespace tempolet {

class FakeClock;

// While it lives, every wait of the program (a pause, a retry's second, the
// log's lock wait) returns at once. Each is counted, moves `clock` (when
// given) on by its length, and then runs the action of onWait().
class FakeSleep {
  public:
    explicit FakeSleep(FakeClock* clock = nullptr);
    ~FakeSleep();
    FakeSleep(const FakeSleep&) = delete;
    FakeSleep& operator=(const FakeSleep&) = delete;

    // What to do at each wait, for a test that lets another process go at
    // the program's first wait; it is given the wait's length.
    void onWait(std::function<void(std::uint32_t milliseconds)> action);
    // The waits so far, and their total length in milliseconds.
    int waits() const { return waits_; }
    std::uint64_t waited() const { return waited_; }

  private:
    static int sleepMilliseconds(std::uint32_t milliseconds);
    static void sleepSeconds(unsigned seconds);
    static void wait(std::uint32_t milliseconds);

    FakeClock* clock_;
    std::function<void(std::uint32_t)> action_;
    int waits_ = 0;
    std::uint64_t waited_ = 0;
    FakeSleep* outer_;
    ScopedSeam<SleepSeam> installed_;
};

}  // namespace tempolet
