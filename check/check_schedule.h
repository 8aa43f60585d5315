#pragma once
// The scheduler's run order, worked out without running anything: the event
// list's own search driven by a simulated clock on which every command takes
// no time.

#include <cstdint>
#include <ctime>
#include <vector>

#include "schedule/event_list.h"

namespace tempolet {

// One run as the scheduler would take it.
struct ScheduledRun {
    std::time_t when;      // the moment the run happens
    std::time_t due;       // the moment of its event on `date`
    DateStamp date;        // the date the search matched
    const Event* event;    // in the list the runs were worked out from
    std::uint32_t number;  // the event's number in the listing, from 1
};

// Receives each run in order; gives false to stop the walk.
using RunVisitor = bool (*)(void* context, const ScheduledRun& run);

// Why a walk of the runs ended.
enum class WalkEnd {
    stopped,     // the visitor asked to stop
    noMoreRuns,  // the events can run no more (or there are none)
    lastDate,    // the search passed the last date that can be represented
};

// Walks the runs that the scheduler, started at `start` with `events`, would
// take, in its order. The walk drives the list's own search, from a fresh
// position whatever the search held before, and leaves it without a position
// (the events themselves are not touched). The walk keeps its own simulated
// clock; it reads no real one.
WalkEnd walkRuns(EventList& events, std::time_t start, RunVisitor visitor, void* context);

// The first `count` runs from `start`; fewer when the events can no longer run
// or the last date is passed, which `end`, when given, tells.
std::vector<ScheduledRun> nextRuns(EventList& events, std::time_t start, std::uint32_t count,
                                   WalkEnd* end = nullptr);

}  // namespace tempolet
