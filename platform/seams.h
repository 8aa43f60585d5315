#pragma once
// What a test may put in the place of the platform, and how. There are four
// seams, each one struct of function pointers whose `installed` value the
// platform calls through; it holds the real functions (named below) until a
// ScopedSeam replaces them. Production code pays the one indirect call and
// nothing more. Their one fake each is in tests/support/: FakeClock,
// ScriptedKeys, FakeSleep and FakeCommands.
//
// Nothing else is replaced: a test's files, processes, environment and time
// zone are real ones (scratch directories, set variables, TZ). The schedule
// and tempolet-check are given the time as an argument and need no seam.

#include <cstdint>
#include <ctime>

namespace tempolet {

// The clock behind currentTime() and millisecondClock() (platform/clock.h):
// time(), and CLOCK_MONOTONIC counted from the program's start.
struct ClockSeam {
    std::time_t (*currentTime)();
    std::uint32_t (*millisecondClock)();
    static ClockSeam installed;
};

// The keyboard behind keyWaiting() and readKey() (platform/console.h): the
// terminal's decoded input.
struct KeySeam {
    bool (*keyWaiting)();
    int (*readKey)();
    static KeySeam installed;
};

// The waits behind sleepMilliseconds() and sleepSeconds() (platform/sleep.h):
// clock_nanosleep on the monotonic clock.
struct SleepSeam {
    int (*sleepMilliseconds)(std::uint32_t milliseconds);
    void (*sleepSeconds)(unsigned seconds);
    static SleepSeam installed;
};

// The running of a command line behind runCommand() (platform/child/command.h):
// runCommandLine, the command processor.
struct CommandSeam {
    int (*runCommand)(const char* line, const char* const* variables);
    static CommandSeam installed;
};

// Installs `replacement` as the seam for its lifetime (every pointer set),
// then puts back what it found, whatever that was, so that replacements nest.
template <typename Seam>
class ScopedSeam {
  public:
    explicit ScopedSeam(const Seam& replacement) : previous_(Seam::installed) {
        Seam::installed = replacement;
    }
    ~ScopedSeam() { Seam::installed = previous_; }
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;

  private:
    Seam previous_;
};

}  // namespace tempolet
