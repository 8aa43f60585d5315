#include "check/check_clock_changes.h"

#include <algorithm>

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

// A wall-clock reading as "HH:MM", with the date in front when `withDate`.
std::string wallText(WallClock wall, bool withDate) {
    const std::string time = hoursMinutes(secondsOfReading(wall) / 60);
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

LineReport skippedWarning(std::uint32_t line, const Event& event, const DateStamp& date,
                          const TouchedSpan& span, WallClock wall) {
    return warningAt(line,
                     "on " + dateText(date) + " the clock skips from " + span.text() + ": " +
                         eventText(event) + " runs at " + localTimeText(instantOfWallClock(wall)) +
                         " instead",
                     "give it a time outside " + span.text() + " if it must run at its own time");
}

LineReport repeatedWarning(std::uint32_t line, const Event& event, const DateStamp& date,
                           const TouchedSpan& span, const ClockChange& change, WallClock wall) {
    return warningAt(
        line,
        "on " + dateText(date) + " the clock shows " + span.text() + " twice: " + eventText(event) +
            " runs once, at the first " + wallText(wall, false) + " (" +
            formatUtcOffset(change.before) + "), not at the second (" +
            formatUtcOffset(change.after) + ")",
        "give it a time outside " + span.text() + " if it must run after the clock goes back");
}

// The events of `file` whose wall time on a date of the span lies in it.
void warnOnChange(const CheckedFile& file, const ClockChange& change, std::time_t start,
                  std::vector<LineReport>& warnings) {
    const TouchedSpan span = spanOf(change);
    for (std::int64_t day = dayOfReading(span.first); day <= dayOfReading(span.end - 1); ++day) {
        const DateStamp date = dateFromDays(day);
        std::size_t index = 0;
        for (const Event* event = file.config->events.head(); event != nullptr;
             event = event->next, ++index) {
            const WallClock wall =
                wallClockOf(date.year, date.month, date.day,
                            secondsOfDay(event->timeOfDay / 60, event->timeOfDay % 60, 0));
            // A repeated time whose first showing is already past at the start
            // is no warning of what is to come.
            const bool ahead = span.skipped || wall - change.before > start;
            if (wall < span.first || wall >= span.end || !ahead ||
                !eventMatchesDate(*event, date)) {
                continue;
            }
            const std::uint32_t line = file.eventLines.number(index);
            warnings.push_back(span.skipped
                                   ? skippedWarning(line, *event, date, span, wall)
                                   : repeatedWarning(line, *event, date, span, change, wall));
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
    for (const ClockChange& change : clockChangesBetween(start, twelveMonthsAfter(start))) {
        warnOnChange(file, change, start, warnings);
    }
    return warnings;
}

}  // namespace tempolet
