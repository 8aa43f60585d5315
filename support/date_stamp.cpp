#include "support/date_stamp.h"

#include "platform/clock.h"

namespace tempolet {
namespace {

// Every conversion starts from the same broken-down time: all fields zero,
// then the date.
std::tm brokenDownDate(const DateStamp& date, int dayOfMonth) {
    std::tm fields{};
    fields.tm_mday = dayOfMonth;
    fields.tm_mon = date.month - 1;
    fields.tm_year = date.year - 1900;
    return fields;
}

}  // namespace

void setToday(DateStamp& date) {
    std::tm now{};
    localTimeOf(currentTime(), &now);
    date.day = static_cast<std::uint8_t>(now.tm_mday);
    date.month = static_cast<std::uint8_t>(now.tm_mon + 1);
    date.year = static_cast<std::uint16_t>(now.tm_year + 1900);
    date.weekday = static_cast<std::uint8_t>(now.tm_wday);
}

std::time_t toCalendarTime(const DateStamp& date, const TimeOfDay* time) {
    std::tm fields = brokenDownDate(date, date.day);
    if (time != nullptr) {
        fields.tm_hour = time->hours;
        fields.tm_min = time->minutes;
        fields.tm_sec = time->seconds;
    }
    fields.tm_isdst = -1;
    return makeLocalTime(&fields);
}

std::time_t toCalendarTimeAtMinute(const DateStamp& date, std::uint16_t minutes) {
    const TimeOfDay time{static_cast<std::uint8_t>(minutes / 60),
                         static_cast<std::uint8_t>(minutes % 60), 0};
    return toCalendarTime(date, &time);
}

void normalise(DateStamp& date) {
    std::tm fields = brokenDownDate(date, date.day);
    fields.tm_isdst = -1;
    if (makeLocalTime(&fields) == -1) {
        return;  // not representable: the date stays as it is
    }
    date.day = static_cast<std::uint8_t>(fields.tm_mday);
    date.month = static_cast<std::uint8_t>(fields.tm_mon + 1);
    date.year = static_cast<std::uint16_t>(fields.tm_year + 1900);
    date.weekday = static_cast<std::uint8_t>(fields.tm_wday);
}

bool inLastSevenDays(const DateStamp& date) {
    if (date.day < 22) {
        return false;
    }
    if (date.day >= 25) {
        return true;
    }
    // Does the month still have day + 7? The library decides daylight saving:
    // forcing standard time would move midnight into the previous day in zones
    // whose winter time is the one flagged as daylight saving (Europe/Dublin).
    const int weekLater = date.day + 7;
    std::tm fields = brokenDownDate(date, weekLater);
    fields.tm_isdst = -1;
    makeLocalTime(&fields);
    return fields.tm_mday != weekLater;
}

}  // namespace tempolet
