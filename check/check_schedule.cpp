#include "check/check_schedule.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/clock.h"

namespace tempolet {
namespace {

// The events' numbers in the listing, from 1. Within a date the search only
// moves forward through the list and a new date starts again at its head, so
// each number is counted on from the run before, in no more steps than the
// search itself took.
class EventNumbers {
  public:
    explicit EventNumbers(const EventList& events) : events_(events) {}
    std::uint32_t of(const Event* event, const DateStamp& date) {
        if (last_ == nullptr || date.day != date_.day || date.month != date_.month ||
            date.year != date_.year) {
            last_ = events_.head();
            number_ = 1;
            date_ = date;
        }
        for (; last_ != event; last_ = last_->next) {
            ++number_;
        }
        return number_;
    }

  private:
    const EventList& events_;
    const Event* last_ = nullptr;  // the event of the run before, on date_
    std::uint32_t number_ = 0;
    DateStamp date_{};
};

// Leaves the list's search as it was found unpositioned, however the walk ends.
struct SearchForgetter {
    EventList& events;
    ~SearchForgetter() { events.forgetSearch(); }
};

struct Collector {
    std::vector<ScheduledRun>& runs;
    std::uint32_t count;
};

bool collectRun(void* context, const ScheduledRun& run) {
    auto* collector = static_cast<Collector*>(context);
    collector->runs.push_back(run);
    return collector->runs.size() < collector->count;
}

}  // namespace

WalkEnd walkRuns(EventList& events, std::time_t start, RunVisitor visitor, void* context) {
    if (events.head() == nullptr) {
        return WalkEnd::noMoreRuns;
    }
    EventNumbers numbers(events);
    std::time_t now = start;  // the simulated clock
    SearchForgetter forgetter{events};
    // The scheduler positions its search with the first " Next:" line, from
    // the time it starts, whatever the search held before.
    events.positionCursor(now);
    for (;;) {
        const Event* event = events.scheduledEvent();
        if (event == nullptr) {
            return events.reachedLastDate() ? WalkEnd::lastDate : WalkEnd::noMoreRuns;
        }
        ScheduledRun run{};
        run.date = events.examinedDate();
        run.due = toCalendarTimeAtMinute(run.date, event->timeOfDay);
        run.number = numbers.of(event, run.date);
        run.event = event;
        // Commands take no time, so the clock only moves on to the next
        // moment; a moment already past leaves it, and that run is late.
        if (run.due > now) {
            now = run.due;
        }
        events.takeScheduledEvent();  // due: the clock shows its moment or later
        run.when = now;
        if (!visitor(context, run)) {
            return WalkEnd::stopped;
        }
    }
}

std::vector<ScheduledRun> nextRuns(EventList& events, std::time_t start, std::uint32_t count,
                                   WalkEnd* end) {
    std::vector<ScheduledRun> runs;
    WalkEnd walkEnd = WalkEnd::stopped;
    if (count > 0) {
        Collector collector{runs, count};
        walkEnd = walkRuns(events, start, collectRun, &collector);
    }
    if (end != nullptr) {
        *end = walkEnd;
    }
    return runs;
}

}  // namespace tempolet
