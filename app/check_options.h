#pragma once
// The command line of tempolet-check.

#include <cstdint>
#include <ctime>

namespace tempolet {

// Exit statuses of tempolet-check.
inline constexpr int CHECK_CLEAN = 0;        // no line reported
inline constexpr int CHECK_REPORTED = 1;     // a bad line or an event that never runs
inline constexpr int CHECK_CANNOT_OPEN = 2;  // the event file cannot be opened
inline constexpr int CHECK_USAGE = 64;       // the command line is wrong

// What tempolet-check was asked to do.
struct CheckOptions {
    const char* eventPath = nullptr;  // the event file, exactly as given
    std::uint32_t nextCount = 0;      // runs to show; 0 shows none
    bool hasFrom = false;             // `from` was given; else the runs start now
    std::time_t from = 0;             // start of the simulated run
    bool hasCalendar = false;
    int calendarYear = 0;
    int calendarMonth = 0;                   // 1..12
    const char* exportSystemdDir = nullptr;  // write systemd units there
    bool exportCrontab = false;              // print crontab lines
};

// Reads `EVENTFILE [--next N] [--from 'YYYY-MM-DD HH:MM'] [--calendar YYYY-MM]`,
// options also as --name=value, in any order. --from alone implies --next 10.
// Or `EVENTFILE --export-systemd DIR` or `EVENTFILE --export-crontab` alone.
// Gives 0, or -1 on a usage error (nothing printed).
int parseCheckOptions(int argc, const char* const* argv, CheckOptions& options);

// Reads "YYYY-MM-DD HH:MM" as local time, resolved as the scheduler resolves
// an event's time: a time the clock skips is the end of the gap, one it shows
// twice its first instance. Gives 0, or -1 when malformed.
int parseLocalMoment(const char* text, std::time_t& moment);

// Reads "YYYY-MM". Gives 0, or -1 when malformed.
int parseYearMonth(const char* text, int& year, int& month);

// The usage text, ending in a line feed.
const char* checkUsageText();

}  // namespace tempolet
