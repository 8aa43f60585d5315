/*
 * Formats dates, times, offsets and runs for the checker's listings. The write functions put
 * characters at a pointer, add no NUL and return the end, so a line grows by passing each result
 * to the next call; the caller provides the room. The append functions add such text to the
 * caller's string, and thin wrappers return it as a new one. appendRun chains the writers into one
 * listing line.
 */
#include "check/check_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support/calendar_names.h"
#include "support/control_text.h"

namespace tempolet {
namespace {

// A listing writes millions of these: the digits are written directly, and
// each line is built in one buffer, not through printf.

int digitCount(unsigned value) {
    int count = 1;
    for (; value >= 10; value /= 10) {
        ++count;
    }
    return count;
}

char* writeText(char* out, const char* text, std::size_t length) {
    std::memcpy(out, text, length);
    return out + length;
}

// "HH:MM", for minutes that are not negative.
char* writeHoursMinutes(char* out, unsigned minutes) {
    out = writeDigits(out, minutes / 60, 2);
    *out++ = ':';
    return writeDigits(out, minutes % 60, 2);
}

char* writeDate(char* out, const DateStamp& date) {
    out = writeIsoDate(out, date);
    *out++ = ' ';
    const char* weekday = weekdayAbbreviation(date.weekday);
    return writeText(out, weekday, std::strlen(weekday));
}

}  // namespace

char* writeUtcOffset(char* out, std::int64_t seconds, bool colons) {
    *out++ = seconds < 0 ? '-' : '+';
    // The sign is written apart, since the hours of -1800 are 0 and could not carry it. For -12600
    // the parts are 3, 30 and 0, giving -0330; 1172 has 32 seconds left over and gives +001932.
    const std::int64_t magnitude = seconds < 0 ? -seconds : seconds;
    const unsigned parts[] = {static_cast<unsigned>(magnitude / 3600),
                              static_cast<unsigned>(magnitude / 60 % 60),
                              static_cast<unsigned>(magnitude % 60)};
    for (int part = 0; part < (parts[2] != 0 ? 3 : 2); ++part) {
        if (colons && part > 0) {
            *out++ = ':';
        }
        out = writeDigits(out, parts[part], 2);
    }
    return out;
}

char* writeDigits(char* out, unsigned value, int width) {
    // The width is a minimum: 7 at width 2 gives 07, but 123 keeps its three digits. The count is
    // needed first because the digits come out last one first.
    const int count = std::max(width, digitCount(value));
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + count;
}

char* writeIsoDate(char* out, const DateStamp& date) {
    out = writeDigits(out, date.year, 4);
    *out++ = '-';
    out = writeDigits(out, date.month, 2);
    *out++ = '-';
    return writeDigits(out, date.day, 2);
}

void appendHoursMinutes(std::string& text, int minutes) {
    char line[32];
    // The unsigned writer would turn -1 into a huge number; here it gives 00:-1.
    if (minutes < 0) {  // no time of day; written as printf writes it
        text.append(line, static_cast<std::size_t>(std::snprintf(line, sizeof line, "%02d:%02d",
                                                                 minutes / 60, minutes % 60)));
        return;
    }
    // The array's start and the returned end form the range to append, so no closing NUL is
    // needed.
    text.append(line, writeHoursMinutes(line, static_cast<unsigned>(minutes)));
}

std::string hoursMinutes(int minutes) {
    std::string text;
    appendHoursMinutes(text, minutes);
    return text;
}

std::string isoDateText(const DateStamp& date) {
    char text[32];
    return std::string(text, writeIsoDate(text, date));
}

void appendDate(std::string& text, const DateStamp& date) {
    char line[32];
    text.append(line, writeDate(line, date));
}

std::string dateText(const DateStamp& date) {
    std::string text;
    appendDate(text, date);
    return text;
}

LocalMoment localMomentOf(std::time_t when) {
    const WallClock wall = wallClockAt(when);
    // The clock's reading minus the true moment is the offset: a clock one hour ahead of UTC gives
    // 3600. The division drops the seconds.
    return {dateFromDays(dayOfReading(wall)), secondsOfReading(wall) / 60, wall - when};
}

const char* weekdayAbbreviation(int weekday) {
    // The range test keeps other values from reading outside the table.
    return weekday >= 0 && weekday < 7 ? kWeekdayAbbreviations[weekday] : "???";
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::size_t numberWidthOf(std::size_t count) {
    return std::to_string(count > 0 ? count : 1).size();
}

std::string formatUtcOffset(std::int64_t seconds) {
    char text[32];
    return std::string(text, writeUtcOffset(text, seconds, false));
}

void appendRun(std::string& text, const ScheduledRun& run, std::size_t numberWidth) {
    const LocalMoment local = localMomentOf(run.when);
    char line[64];
    char* end = writeDate(line, local.date);
    *end++ = ' ';
    end = writeHoursMinutes(end, static_cast<unsigned>(local.minutes));
    *end++ = ' ';
    end = writeUtcOffset(end, local.utcOffset, false);
    end = writeText(end, "  #", 3);
    char* const number = end;
    end = writeDigits(end, run.number, 1);
    text.append(line, end);
    // The blanks go behind the number: 7 at numberWidth 3 gets two. A number wider than
    // numberWidth is written whole and gets none.
    const std::size_t digits = static_cast<std::size_t>(end - number);
    if (numberWidth > digits) {
        text.append(numberWidth - digits, ' ');
    }
    text.append("  \"", 3);
    // The name goes straight to `text`, as `line` has room only for the parts of limited length.
    const char* name = run.event->name;
    if (holdsControls(name)) {
        text += escapeControls(name);
    } else {
        text.append(name);
    }
    text += '"';
    if (run.when > run.due) {
        // `line` can be used again, its first content having been appended above.
        end = writeText(line, "  late, due ", 12);
        text.append(line, writeHoursMinutes(end, run.event->timeOfDay));
    }
}

}  // namespace tempolet
