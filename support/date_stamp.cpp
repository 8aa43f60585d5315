#include "support/date_stamp.h"

#include <algorithm>

#include "platform/clock.h"

namespace tempolet {
namespace {

struct CivilDate {
    std::int64_t year;
    int month;  // 1..12
    int day;    // 1..31
};

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar; a day
// past the end of its month simply counts on. After H. Hinnant's
// days_from_civil: years are counted from March, so that the leap day ends one.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of daysFromCivil.
CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// 1970-01-01 was a Thursday.
int weekdayOfDays(std::int64_t days) {
    return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Up to four offsets of the zone near one wall-clock reading: those a day
// before and after it, and those found at the candidate instants.
class NearbyOffsets {
  public:
    void add(std::int64_t offset) {
        if (count_ < kMost && std::find(offsets_, offsets_ + count_, offset) == offsets_ + count_) {
            offsets_[count_++] = offset;
        }
    }
    int count() const { return count_; }
    std::int64_t operator[](int index) const { return offsets_[index]; }
    std::int64_t lowest() const { return *std::min_element(offsets_, offsets_ + count_); }
    std::int64_t highest() const { return *std::max_element(offsets_, offsets_ + count_); }

  private:
    static constexpr int kMost = 4;
    std::int64_t offsets_[kMost] = {};
    int count_ = 0;
};

// The first instant whose reading is later than `wall`, which the clock
// skips. With the highest offset near it the instant shows less, with the
// lowest more; between the two the reading only grows.
std::time_t endOfGap(WallClock wall, const NearbyOffsets& offsets) {
    return firstInstantWhen(wall - offsets.highest(), wall - offsets.lowest(),
                            [wall](std::time_t when) { return wallClockAt(when) > wall; });
}

}  // namespace

DateStamp dateStampOf(const std::tm& fields) {
    DateStamp date{};
    date.day = static_cast<std::uint8_t>(fields.tm_mday);
    date.month = static_cast<std::uint8_t>(fields.tm_mon + 1);
    date.year = static_cast<std::uint16_t>(fields.tm_year + 1900);
    date.weekday = static_cast<std::uint8_t>(fields.tm_wday);
    return date;
}

DateStamp localDateOf(std::time_t when) {
    std::tm local{};
    localTimeOf(when, &local);
    return dateStampOf(local);
}

DateStamp dateFromDays(std::int64_t days) {
    const CivilDate civil = civilFromDays(days);
    DateStamp date{};
    date.day = static_cast<std::uint8_t>(civil.day);
    date.month = static_cast<std::uint8_t>(civil.month);
    date.year = static_cast<std::uint16_t>(std::clamp<std::int64_t>(civil.year, 0, kLastYear));
    date.weekday = static_cast<std::uint8_t>(weekdayOfDays(days));
    return date;
}

std::int64_t dayOfReading(std::int64_t reading) {
    return reading >= 0 ? reading / kSecondsPerDay
                        : (reading - kSecondsPerDay + 1) / kSecondsPerDay;
}

int secondsOfReading(std::int64_t reading) {
    return static_cast<int>(reading - dayOfReading(reading) * kSecondsPerDay);
}

WallClock wallClockOf(int year, int month, int day, int seconds) {
    return daysFromCivil(year, month, day) * kSecondsPerDay + seconds;
}

WallClock wallClockOf(const std::tm& fields) {
    return wallClockOf(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                       secondsOfDay(fields.tm_hour, fields.tm_min, fields.tm_sec));
}

WallClock wallClockAt(std::time_t when) {
    std::tm local{};
    localTimeOf(when, &local);
    return wallClockOf(local);
}

std::int64_t utcOffsetAt(std::time_t when) {
    return wallClockAt(when) - when;
}

// A candidate instant is `wall` less one of the zone's offsets near it; it is
// right when the clock reads `wall` back at it. Offsets lie within a day of
// UTC, so every candidate lies between the probes a day either side of
// `wall`, which read the offsets before and after a change between them.
std::time_t instantOfWallClock(WallClock wall) {
    NearbyOffsets offsets;
    offsets.add(utcOffsetAt(wall - kSecondsPerDay));
    offsets.add(utcOffsetAt(wall + kSecondsPerDay));
    bool found = false;
    std::time_t first = 0;
    for (int i = 0; i < offsets.count(); ++i) {
        const std::time_t candidate = wall - offsets[i];
        const std::int64_t offset = utcOffsetAt(candidate);
        if (offset != offsets[i]) {
            offsets.add(offset);  // a third offset between the two
        } else if (!found || candidate < first) {
            found = true;
            first = candidate;
        }
    }
    return found ? first : endOfGap(wall, offsets);
}

std::time_t toCalendarTime(const DateStamp& date, const TimeOfDay* time) {
    const int seconds =
        time != nullptr ? secondsOfDay(time->hours, time->minutes, time->seconds) : 0;
    return instantOfWallClock(wallClockOf(date.year, date.month, date.day, seconds));
}

std::time_t toCalendarTimeAtMinute(const DateStamp& date, std::uint16_t minutes) {
    const TimeOfDay time{static_cast<std::uint8_t>(minutes / 60),
                         static_cast<std::uint8_t>(minutes % 60), 0};
    return toCalendarTime(date, &time);
}

int normalise(DateStamp& date) {
    if (date.month < 1 || date.month > 12) {
        return -1;
    }
    const std::int64_t days = daysFromCivil(date.year, date.month, 1) + date.day - 1;
    const CivilDate civil = civilFromDays(days);
    if (civil.year < 0 || civil.year > kLastYear) {
        return -1;
    }
    date.day = static_cast<std::uint8_t>(civil.day);
    date.month = static_cast<std::uint8_t>(civil.month);
    date.year = static_cast<std::uint16_t>(civil.year);
    date.weekday = static_cast<std::uint8_t>(weekdayOfDays(days));
    return 0;
}

bool inLastSevenDays(const DateStamp& date) {
    return date.day + 7 > daysInMonth(date.year, date.month);
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

std::uint32_t daysOfMonth(int month) {
    const int longest = month == 2 ? 29 : daysInMonth(2001, month);
    return longest == 0 ? 0 : (std::uint32_t{0xFFFFFFFF} >> (31 - longest)) & ~1u;
}

}  // namespace tempolet
