/*
 * Turns a time into local text, either in a fixed 15-character form or in an ISO 8601 manner with
 * the UTC offset. Both functions split the time through localTimeOf() and format the fields.
 */
#include "support/timestamp.h"

#include <cstdio>

#include "platform/clock.h"
#include "support/calendar_names.h"

namespace tempolet {
namespace {

int clamp(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
}

}  // namespace

void formatTimestamp(std::time_t when, char* out) {
    std::tm fields{};
    localTimeOf(when, &fields);
    // Clamped so that no conversion can ever exceed its two columns.
    std::snprintf(out, TIMESTAMP_SIZE, "%02d %s %02d:%02d:%02d", clamp(fields.tm_mday, 0, 99),
                  kMonthAbbreviations[clamp(fields.tm_mon, 0, 11)], clamp(fields.tm_hour, 0, 99),
                  clamp(fields.tm_min, 0, 99), clamp(fields.tm_sec, 0, 99));
}

std::string isoLocalTime(std::time_t when) {
    std::tm fields{};
    localTimeOf(when, &fields);
    char text[40];
    // strftime gives 0 when the text does not fit, which makes the result an empty string.
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &fields);
    return std::string(text, length);
}

}  // namespace tempolet
