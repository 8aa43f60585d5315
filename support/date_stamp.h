#pragma once
// A calendar date without a time of day, and the calendar arithmetic of the
// due-event search. Stepping dates, weekdays, month lengths and the last seven
// days of a month are civil-calendar arithmetic that no time zone disturbs;
// only turning a date and a time of day into an instant uses the local zone.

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

// The last year a DateStamp can hold.
inline constexpr int kLastYear = 65535;

// The date of a broken-down time (as localtime_r gives it), with its weekday.
DateStamp dateStampOf(const std::tm& fields);

// The local date at `when`, with its weekday.
DateStamp localDateOf(std::time_t when);

// Calendar time of `date` at `time` (midnight when null) by the local-time
// rule of instantOfWallClock.
std::time_t toCalendarTime(const DateStamp& date, const TimeOfDay* time = nullptr);

// Calendar time of `date` at `minutes` (0..1439) past midnight, seconds 0.
std::time_t toCalendarTimeAtMinute(const DateStamp& date, std::uint16_t minutes);

// Brings a day stepped past the end of its month into range (carrying into
// month and year) and recomputes the weekday. Gives 0, or -1 when the date
// would pass the last day of kLastYear (or its month is not 1..12); the date
// is then left as it was.
int normalise(DateStamp& date);

// Whether `date` (month 1..12) lies in the last seven days of its month; a
// day past the end of the month (30 February) counts as one of them.
bool inLastSevenDays(const DateStamp& date);

// Days of `month` (1..12) in `year` of the Gregorian calendar.
int daysInMonth(int year, int month);

// The days (bit n: day n) that `month` (1..12) has in some year: February's
// 29th counts.
std::uint32_t daysOfMonth(int month);

// A reading of the local clock: seconds from 1970-01-01 00:00:00 to the date
// and time of day it shows, counting every day as kSecondsPerDay seconds.
using WallClock = std::int64_t;

inline constexpr std::int64_t kSecondsPerDay = 86400;

// The date `days` days after 1970-01-01 (before it when negative), with its
// weekday; years are kept in the range a DateStamp holds.
DateStamp dateFromDays(std::int64_t days);

// The day (from 1970-01-01, negative before) and the seconds past midnight
// of a reading that counts every day as kSecondsPerDay seconds from 1970: a
// WallClock, or a calendar time read as UTC.
std::int64_t dayOfReading(std::int64_t reading);
int secondsOfReading(std::int64_t reading);

// Seconds past midnight of a time of day.
constexpr int secondsOfDay(int hours, int minutes, int seconds) {
    return hours * 3600 + minutes * 60 + seconds;
}

// The reading of `year`-`month`-`day` (month 1..12) at `seconds` past midnight.
WallClock wallClockOf(int year, int month, int day, int seconds);

// The reading of the date and time of day of a broken-down time (as
// localtime_r gives it; its other fields are not looked at).
WallClock wallClockOf(const std::tm& fields);

// What the local clock shows at `when`.
WallClock wallClockAt(std::time_t when);

// The instant at which the local clock shows `wall`, by one rule whatever was
// converted before: a reading the clock shows once is that instant; one it
// shows twice (the repeated hour of a fall-back) is the first time it shows
// it; one it skips is the end of the gap, the first instant whose reading is
// later. So nothing comes before the wall time it names.
std::time_t instantOfWallClock(WallClock wall);

// The same, but for a reading the clock shows twice: the second time.
std::time_t lastInstantOfWallClock(WallClock wall);

// The local clock's offset from UTC at `when`, in seconds east.
std::int64_t utcOffsetAt(std::time_t when);

// The first instant after `before`, up to `after`, at which `changed` holds:
// it must be false at `before` and, once true, stay true up to `after` (as a
// clock change is, between two instants it alone lies between). Halving finds
// it to the second.
template <typename Changed>
std::time_t firstInstantWhen(std::time_t before, std::time_t after, Changed changed) {
    while (after - before > 1) {
        const std::time_t middle = before + (after - before) / 2;
        if (changed(middle)) {
            after = middle;
        } else {
            before = middle;
        }
    }
    return after;
}

}  // namespace tempolet
