#pragma once
// A clock that a program sets itself, on the platform's clock seam: for
// tempolet-check's walk through the runs, and the tests' fake clock.

#include <cstdint>
#include <ctime>

#include "platform/clock.h"

namespace tempolet {

// Installs a clock that stands still until it is set or moved on, for both
// the calendar time and the millisecond clock; puts back the clock it found
// when it goes out of scope. One made while another is installed replaces it
// until it goes.
class SettableClock {
  public:
    explicit SettableClock(std::time_t start = 0);
    ~SettableClock();
    SettableClock(const SettableClock&) = delete;
    SettableClock& operator=(const SettableClock&) = delete;

    // Sets the calendar time (a clock change: the millisecond clock goes on
    // from where it was).
    void set(std::time_t when);
    // Moves both clocks on.
    void advance(std::time_t seconds);
    void advanceMilliseconds(std::uint32_t milliseconds);
    // The calendar time (whole seconds) and the millisecond clock as the
    // program reads them.
    std::time_t now() const;
    std::uint32_t milliseconds() const;
    // How often the program has read the calendar time since this clock was
    // installed.
    long reads() const;

  private:
    static std::time_t readTime();
    static std::uint32_t readMilliseconds();

    std::int64_t wallMilliseconds_;  // calendar time in milliseconds
    std::uint32_t monotonicMilliseconds_ = 0;
    long reads_ = 0;
    SettableClock* outer_;
    ScopedClock installed_;
};

}  // namespace tempolet
