#pragma once
// The clock of the platform: the only place where the program reads the time
// and the local time zone.

#include <cstdint>
#include <ctime>

namespace tempolet {

// A source of the current calendar time in whole seconds.
using TimeSource = std::time_t (*)();

// A source of the millisecond clock (see millisecondClock()).
using MillisecondSource = std::uint32_t (*)();

// The current calendar time, read from the installed source (time() by default).
std::time_t currentTime();

// Installs `time` and `milliseconds` (neither null) as the sources of
// currentTime() and millisecondClock() for its lifetime, then puts back the
// sources it found, whatever they were. For tests and for programs that
// simulate a clock; costs the scheduler one indirect call.
class ScopedClock {
  public:
    ScopedClock(TimeSource time, MillisecondSource milliseconds);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

  private:
    TimeSource previousTime_;
    MillisecondSource previousMilliseconds_;
};

// Broken-down local time of `when`, in the zone that TZ or the system sets.
// The zone is read at the first call and then only by followSystemZone(), so
// a call costs no system call.
void localTimeOf(std::time_t when, std::tm* out);

// Reads the system's zone again when it has changed since it was last read,
// for a program that runs for long. Only with TZ unset, where the zone is the
// system's: one stat of /etc/localtime when nothing changed.
void followSystemZone();

// Milliseconds of real time since the program started, modulo 2^32, read
// from the installed source. Only differences of two readings mean anything.
std::uint32_t millisecondClock();

}  // namespace tempolet
