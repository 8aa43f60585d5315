/*
 * Writes moments, dates and offsets as the text of the listings. A run's line is put together from
 * the smaller pieces: its moment is first split into local date, minutes and offset, and each part
 * is then formatted by its own function.
 */
#include "check/check_text.h"

#include <cstdio>

#include "support/calendar_names.h"
#include "support/control_text.h"

namespace tempolet {

std::string hoursMinutes(int minutes) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

std::string isoDateText(const DateStamp& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

std::string dateText(const DateStamp& date) {
    return isoDateText(date) + " " + weekdayAbbreviation(date.weekday);
}

LocalMoment localMomentOf(std::time_t when) {
    const WallClock wall = wallClockAt(when);
    // The local reading is counted in seconds as if it were UTC, so its distance from the real
    // moment is the offset: 3600 where clocks are an hour ahead.
    return {dateFromDays(dayOfReading(wall)), secondsOfReading(wall) / 60, wall - when};
}

const char* weekdayAbbreviation(int weekday) {
    return weekday >= 0 && weekday < 7 ? kWeekdayAbbreviations[weekday] : "???";
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::size_t numberWidthOf(std::size_t count) {
    return std::to_string(count > 0 ? count : 1).size();
}

std::string formatUtcOffset(std::int64_t seconds) {
    const char sign = seconds < 0 ? '-' : '+';
    // The digits come from the magnitude, since dividing a negative number would put a minus sign
    // into each part.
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

std::string formatRun(const ScheduledRun& run, std::size_t numberWidth) {
    const LocalMoment local = localMomentOf(run.when);
    const std::string number = std::to_string(run.number);
    // The sizes are unsigned, so a number wider than the column must be caught before subtracting;
    // it simply gets no padding.
    const std::string padding(numberWidth > number.size() ? numberWidth - number.size() : 0, ' ');
    std::string text = dateText(local.date) + " " + hoursMinutes(local.minutes) + " " +
                       formatUtcOffset(local.utcOffset) + "  #" + number + padding + "  \"" +
                       (holdsControls(run.event->name) ? escapeControls(run.event->name)
                                                       : std::string(run.event->name)) +
                       "\"";
    // The line opens with the moment the run happens, so the event's own time is added when the
    // two differ.
    if (run.when > run.due) {
        text += "  late, due " + hoursMinutes(run.event->timeOfDay);
    }
    return text;
}

}  // namespace tempolet
