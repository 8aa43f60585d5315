#pragma once
// A calendar date without a time of day, and the calendar arithmetic of the
// due-event search. All of it goes through mktime, so month lengths, leap
// years, weekdays and daylight-saving time come from the C library and TZ.

#include <cstdint>
#include <ctime>

namespace tempolet {

struct DateStamp {
    std::uint8_t day;      // 1..31; 32 only between a step of the search and normalise()
    std::uint8_t month;    // 1..12
    std::uint16_t year;    // the full year, e.g. 1998
    std::uint8_t weekday;  // 0 = Sunday .. 6 = Saturday
};

struct TimeOfDay {
    std::uint8_t hours;
    std::uint8_t minutes;
    std::uint8_t seconds;
};

// Today's local date, from the platform clock.
void setToday(DateStamp& date);

// Calendar time of `date` at `time` (midnight when null), daylight saving as
// mktime decides; -1 when mktime cannot represent it.
std::time_t toCalendarTime(const DateStamp& date, const TimeOfDay* time = nullptr);

// Calendar time of `date` at `minutes` (0..1439) past midnight, seconds 0.
std::time_t toCalendarTimeAtMinute(const DateStamp& date, std::uint16_t minutes);

// Brings a day stepped past the end of its month into range (carrying into
// month and year) and recomputes the weekday.
void normalise(DateStamp& date);

// Whether `date` lies in the last seven days of its month.
bool inLastSevenDays(const DateStamp& date);

}  // namespace tempolet
