#include "check/analysis/clock_changes.h"

#include <algorithm>
#include <optional>

#include "check/check_schedule.h"
#include "check/check_text.h"
#include "platform/clock.h"

namespace tempolet {
namespace {

// Zones change their offset at most a few times a year, never twice within
// a few hours, so probing every six hours misses none.
constexpr std::time_t kProbeStep = 6 * 3600;

// The first instant after `before` (which has the offset `offset`) up to
// `after` whose offset differs: the offset only changes once between them.
std::time_t firstChange(std::time_t before, std::time_t after, std::int64_t offset) {
    return firstInstantWhen(before, after,
                            [offset](std::time_t when) { return utcOffsetAt(when) != offset; });
}

// The same local time twelve months after `start` (the last day of the
// month when that day is missing).
std::time_t twelveMonthsAfter(std::time_t start) {
    std::tm local{};
    localTimeOf(start, &local);
    local.tm_year += 1;
    local.tm_mday = std::min(local.tm_mday, daysInMonth(local.tm_year + 1900, local.tm_mon + 1));
    return instantOfWallClock(wallClockOf(local));
}

// A wall-clock reading as "HH:MM", or "HH:MM:SS" between minutes (the local
// mean time of old dates ended so), with the date in front when `withDate`.
std::string wallText(WallClock wall, bool withDate) {
    const int seconds = secondsOfReading(wall);
    std::string time = hoursMinutes(seconds / 60);
    if (seconds % 60 != 0) {
        time += (seconds % 60 < 10 ? ":0" : ":") + std::to_string(seconds % 60);
    }
    if (!withDate) {
        return time;
    }
    return isoDateText(dateFromDays(dayOfReading(wall))) + " " + time;
}

std::string localTimeText(std::time_t when) {
    return wallText(wallClockAt(when), false) + " (" + formatUtcOffset(utcOffsetAt(when)) + ")";
}

// The wall times that a change skips or shows twice: [first, end).
struct TouchedSpan {
    WallClock first;
    WallClock end;
    bool skipped;
    std::string text() const {
        const bool withDates = end - first >= kSecondsPerDay;
        return wallText(first, withDates) + " to " + wallText(end, withDates);
    }
};

TouchedSpan spanOf(const ClockChange& change) {
    if (change.after > change.before) {
        return {change.at + change.before, change.at + change.after, true};
    }
    return {change.at + change.after, change.at + change.before, false};
}

std::string eventText(const Event& event) {
    return "\"" + std::string(event.name) + "\" (" + hoursMinutes(event.timeOfDay) + ")";
}

// When an event runs on a date a change touches: at its own moment, or
// later, behind an event above it that runs later on that date.
struct RunOnDate {
    std::time_t when = 0;
    const Event* behind = nullptr;  // the event it waits for
    std::uint32_t behindLine = 0;
};

// The runs of one date, from the date's start (or `start`, when later), in
// the scheduler's own order: file order within the date.
class DateRuns {
  public:
    DateRuns(const CheckedFile& file, const DateStamp& date, std::time_t start)
        : file_(file), date_(date) {
        walkRuns(file.config->events, std::max(start, toCalendarTime(date) - 1), visit, this);
    }
    // Of the event at `index` of the list; `when` 0 when it does not run.
    RunOnDate of(std::size_t index) const {
        return index < runs_.size() ? runs_[index] : RunOnDate{};
    }

  private:
    static bool visit(void* context, const ScheduledRun& run) {
        auto* self = static_cast<DateRuns*>(context);
        if (run.date.day != self->date_.day || run.date.month != self->date_.month ||
            run.date.year != self->date_.year) {
            return false;
        }
        RunOnDate found{run.when, nullptr, 0};
        // Commands take no time in the walk: a late run waits for the latest
        // moment before it.
        if (run.when > run.due) {
            found.behind = self->latest_.event;
            found.behindLine = self->file_.eventLines.number(self->latest_.number - 1);
        }
        if (self->latest_.event == nullptr || run.due >= self->latest_.due) {
            self->latest_ = run;
        }
        if (self->runs_.size() < run.number) {
            self->runs_.resize(run.number);
        }
        self->runs_[run.number - 1] = found;
        return true;
    }

    const CheckedFile& file_;
    DateStamp date_;
    std::vector<RunOnDate> runs_;  // by the index of the event
    ScheduledRun latest_{};
};

// When the event runs: at `run`, or at the first showing of `wall`; and,
// apart, behind which event when it waits for one.
struct RunText {
    std::string time;
    std::string behind;
};

RunText runText(const RunOnDate& run, WallClock wall, const TouchedSpan& span,
                const ClockChange& change) {
    if (run.behind == nullptr) {
        return {span.skipped ? localTimeText(run.when)
                             : "the first " + wallText(wall, false) + " (" +
                                   formatUtcOffset(change.before) + ")",
                ""};
    }
    return {localTimeText(run.when), ", behind \"" + std::string(run.behind->name) + "\" (line " +
                                         std::to_string(run.behindLine) + ")"};
}

LineReport skippedWarning(std::uint32_t line, const Event& event, const DateStamp& date,
                          const TouchedSpan& span, const RunText& runs) {
    return warningAt(line,
                     "on " + dateText(date) + " the clock skips from " + span.text() + ": " +
                         eventText(event) + " runs at " + runs.time + " instead" + runs.behind,
                     "give it a time outside " + span.text() + " if it must run at its own time");
}

LineReport repeatedWarning(std::uint32_t line, const Event& event, const DateStamp& date,
                           const TouchedSpan& span, const ClockChange& change,
                           const RunText& runs) {
    return warningAt(
        line,
        "on " + dateText(date) + " the clock shows " + span.text() + " twice: " + eventText(event) +
            " runs once, at " + runs.time + runs.behind + ", not at the second (" +
            formatUtcOffset(change.after) + ")",
        "give it a time outside " + span.text() + " if it must run after the clock goes back");
}

// The events of `file` whose wall time on a date of the span lies in it, and
// whose run falls within the twelve months (`start`, `end`].
void warnOnChange(const CheckedFile& file, const ClockChange& change, std::time_t start,
                  std::time_t end, std::vector<LineReport>& warnings) {
    const TouchedSpan span = spanOf(change);
    for (std::int64_t day = dayOfReading(span.first); day <= dayOfReading(span.end - 1); ++day) {
        const DateStamp date = dateFromDays(day);
        std::optional<DateRuns> runs;
        std::size_t index = 0;
        for (const Event* event = file.config->events.head(); event != nullptr;
             event = event->next, ++index) {
            const WallClock wall =
                wallClockOf(date.year, date.month, date.day,
                            secondsOfDay(event->timeOfDay / 60, event->timeOfDay % 60, 0));
            // A repeated time runs at its first showing, which may be past at
            // the start, or beyond the twelve months though the change is not.
            const std::time_t own = instantOfWallClock(wall);
            if (wall < span.first || wall >= span.end || own <= start || own > end ||
                !eventMatchesDate(*event, date)) {
                continue;
            }
            if (!runs) {
                runs.emplace(file, date, start);
            }
            RunOnDate run = runs->of(index);
            if (run.when == 0) {
                run.when = own;
            }
            const RunText when = runText(run, wall, span, change);
            const std::uint32_t line = file.eventLines.number(index);
            warnings.push_back(span.skipped
                                   ? skippedWarning(line, *event, date, span, when)
                                   : repeatedWarning(line, *event, date, span, change, when));
        }
    }
}

}  // namespace

std::vector<ClockChange> clockChangesBetween(std::time_t from, std::time_t to) {
    std::vector<ClockChange> changes;
    std::int64_t offset = utcOffsetAt(from);
    for (std::time_t probe = from; probe < to;) {
        const std::time_t next = std::min(probe + kProbeStep, to);
        const std::int64_t nextOffset = utcOffsetAt(next);
        if (nextOffset != offset) {
            changes.push_back({firstChange(probe, next, offset), offset, nextOffset});
            offset = nextOffset;
        }
        probe = next;
    }
    return changes;
}

std::vector<LineReport> clockChangeWarnings(const CheckedFile& file, std::time_t start) {
    std::vector<LineReport> warnings;
    if (file.config->events.head() == nullptr) {
        return warnings;
    }
    // A change up to a day after the twelve months may repeat a time whose
    // first showing lies within them.
    const std::time_t end = twelveMonthsAfter(start);
    for (const ClockChange& change : clockChangesBetween(start, end + kSecondsPerDay)) {
        warnOnChange(file, change, start, end, warnings);
    }
    return warnings;
}

}  // namespace tempolet
