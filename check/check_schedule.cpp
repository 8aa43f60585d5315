#include "check/check_schedule.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/clock.h"
#include "support/settable_clock.h"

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
    SettableClock clock(start);
    SearchForgetter forgetter{events};
    // The scheduler positions its search with the first " Next:" line, from
    // the time it starts, whatever the search held before.
    events.positionCursor();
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
        if (run.due > clock.now()) {
            clock.set(run.due);
        }
        events.takeScheduledEvent();  // due: the clock shows its moment or later
        run.when = clock.now();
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

std::string hoursMinutes(int minutes) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

std::string dateText(const DateStamp& date) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %s", date.year, date.month, date.day,
                  weekdayAbbreviation(date.weekday));
    return text;
}

const char* weekdayAbbreviation(int weekday) {
    static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return weekday >= 0 && weekday < 7 ? names[weekday] : "???";
}

std::string formatUtcOffset(std::int64_t seconds) {
    const char sign = seconds < 0 ? '-' : '+';
    const std::int64_t magnitude = seconds < 0 ? -seconds : seconds;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d%02d", sign, static_cast<int>(magnitude / 3600),
                  static_cast<int>(magnitude / 60 % 60));
    std::string offset = text;
    if (magnitude % 60 != 0) {  // local mean time of the old days
        std::snprintf(text, sizeof text, "%02d", static_cast<int>(magnitude % 60));
        offset += text;
    }
    return offset;
}

std::string formatRun(const ScheduledRun& run) {
    std::tm local{};
    localTimeOf(run.when, &local);
    char line[192];
    int length = std::snprintf(
        line, sizeof line, "%04d-%02d-%02d %s %02d:%02d %s  #%u  \"%s\"", local.tm_year + 1900,
        local.tm_mon + 1, local.tm_mday, weekdayAbbreviation(local.tm_wday), local.tm_hour,
        local.tm_min, formatUtcOffset(utcOffsetAt(run.when)).c_str(), run.number, run.event->name);
    std::string text(line, static_cast<std::size_t>(length));
    if (run.when > run.due) {
        text += "  late, due " + hoursMinutes(run.event->timeOfDay);
    }
    return text;
}

}  // namespace tempolet
