#pragma once
// The late-order warnings of tempolet-check. The scheduler takes the events
// of a date in file order, so an event below one with a later time that can
// fall on the same date runs late on such dates, right after that one.

#include <cstdint>
#include <ctime>
#include <vector>

#include "check/check_report.h"
#include "support/date_stamp.h"

namespace tempolet {

// An event that waits for one above it: its place in the list (from 0), the
// first date on which it waits, and the place of the event it waits for then;
// both events as well.
struct LateEvent {
    std::uint32_t index;
    std::uint32_t waitsFor;
    DateStamp date;
    const Event* event;  // in the file's list, as the one it waits for
    const Event* blocker;
};

// Each event that will wait for one above it, in list order, with the first
// date from `start` on, within the twelve years the scheduler's search looks
// ahead, on which the other runs later than this one's own time (a clock
// change that skips both their times runs them together at its end: neither
// waits).
std::vector<LateEvent> lateEvents(const CheckedFile& file, std::time_t start);

// The warnings of those events, one for each event they wait for: on the line
// of the one event it holds back, naming it, or, when it holds back more, on
// its own line, with how many and which lines, and the first date any of them
// waits. In line order; `file` must outlive the source.
ReportSource lateOrderWarnings(const CheckedFile& file, std::time_t start);

}  // namespace tempolet
