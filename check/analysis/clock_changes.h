#pragma once
// Warnings on the events that the clock changes of the coming twelve months
// move, in the zone in force: a time the clock skips runs at the end of the
// gap, a time it shows twice runs at its first showing only.

#include <cstdint>
#include <ctime>
#include <vector>

#include "check/check_finding.h"
#include "check/check_source.h"

namespace tempolet {

// A change of the local clock's offset from UTC.
struct ClockChange {
    std::time_t at;       // the first instant of the new offset
    std::int64_t before;  // the offsets, in seconds east of UTC
    std::int64_t after;
};

// The changes after `from` up to and including `to`, in order.
std::vector<ClockChange> clockChangesBetween(std::time_t from, std::time_t to);

// For each event whose time on a date a change of the twelve months after
// `start` touches: the date, the wall time and when it runs instead, or that
// the time comes twice and it runs at the first.
std::vector<LineReport> clockChangeWarnings(const CheckedFile& file, std::time_t start);

}  // namespace tempolet
