#pragma once
// tempolet-check: validates an event file and shows when its events will run.

#include <cstdio>
#include <ctime>

#include "check/check_options.h"

namespace tempolet {

// Carries out the check of `options`, writing the result to `out` and
// failures to `err` (with --json, all but the runs go to `err`); the runs
// start at `now` unless the options give a start. Gives the exit status:
// CHECK_CLEAN, CHECK_REPORTED, CHECK_CANNOT_OPEN, or with an export
// CHECK_CANNOT_WRITE.
int runCheck(const CheckOptions& options, std::time_t now, std::FILE* out, std::FILE* err);

// The whole program at the time `now`: the command line, then what it asks
// for. Gives the exit status; CHECK_USAGE, with the problem and the short
// usage on `err`, when the command line is wrong.
int runCheckProgram(int argc, const char* const* argv, std::time_t now, std::FILE* out,
                    std::FILE* err);

}  // namespace tempolet
