#pragma once
// The late-order warnings of tempolet-check. The scheduler takes the events
// of a date in file order, so an event below one with a later time that can
// fall on the same date runs late on such dates, right after that one.

#include <ctime>

#include "check/check_report.h"

namespace tempolet {

// For each event that will wait for one above it, a warning naming the first
// date from `start` on, within the twelve years the scheduler's search looks
// ahead, on which the other runs later than this one's own time (a clock
// change that skips both their times runs them together at its end: neither
// waits). The warnings are made as they are asked for, in line order; `file`
// must outlive the source.
ReportSource lateOrderWarnings(const CheckedFile& file, std::time_t start);

}  // namespace tempolet
