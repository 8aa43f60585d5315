/*
 * Folds event rules into bit masks, one set per calendar month, and turns them into the actual
 * days once a month's length and first weekday are known. Admitting an event ORs its rule into the
 * months it names, so further events only add dates. Queries combine the day numbers with the
 * weekday patterns laid out for that month. The forward search uses those results to step by whole
 * months, or by whole years when no weekday rule is held.
 */
#include "schedule/date_filter.h"

#include <bit>

namespace tempolet {
namespace {

// The days of each week of a month: 1-7, 8-14, 15-21, 22-28 and 29-31.
constexpr std::uint32_t kDaysOfWeek[5] = {0x000000FE, 0x00007F00, 0x003F8000, 0x1FC00000,
                                          0xE0000000};

// Bits 0, 7, 14, 21 and 28: one day in each week.
constexpr std::uint64_t kEverySeventh = 0x10204081;

bool monthAdmitted(const Event& event, int month) {
    return event.monthMask == 0 || hasBit(event.monthMask, static_cast<unsigned>(month));
}

// The days of a month whose weekday is in `weekdays` (bit w: weekday w) when
// its first day is the weekday `firstWeekday`. Turned so that bit k means day
// k + 1, the weekdays repeat every seven days.
std::uint32_t daysWithWeekdays(std::uint8_t weekdays, int firstWeekday) {
    // Rotates the seven bits so that bit 0 is the month's first day. With Monday (bit 1) and a
    // month starting on weekday 3, the result is bit 5, day 6.
    const unsigned turned = ((weekdays >> firstWeekday) | (weekdays << (7 - firstWeekday))) & 0x7Fu;
    return static_cast<std::uint32_t>((turned * kEverySeventh) << 1);
}

std::uint32_t daysUpTo(int length) {
    // A shift by 32 would be undefined, so 31 days has its own case; 28 gives bits 1 to 28.
    return length >= 31 ? 0xFFFFFFFEu : (1u << (length + 1)) - 2u;
}

// The days after `day`.
std::uint32_t daysAfter(int day) {
    return day >= 31 ? 0u : 0xFFFFFFFFu << (day + 1);
}

}  // namespace

void DateFilter::Month::add(const Event& event) {
    days |= event.dayMask;
    const std::uint8_t weekdays = static_cast<std::uint8_t>((event.weekdayMask >> 1) & 0x7F);
    if (weekdays == 0) {
        return;
    }
    for (unsigned week = 1; week <= 5; ++week) {
        if (event.weekMask == 0 || hasBit(event.weekMask, week)) {
            weekdaysOfWeek[week - 1] |= weekdays;
        }
    }
    // Kept apart from the fifth week because where these days fall depends on the month's length:
    // 22-28 or 25-31.
    if ((event.weekMask & EVENT_WEEK_FIVE) != 0) {
        weekdaysOfLastSeven |= weekdays;
    }
}

std::uint32_t DateFilter::Month::daysOf(int length, int firstWeekday) const {
    std::uint32_t result = days;
    for (int week = 0; week < 5; ++week) {
        if (weekdaysOfWeek[week] != 0) {
            result |= daysWithWeekdays(weekdaysOfWeek[week], firstWeekday) & kDaysOfWeek[week];
        }
    }
    if (weekdaysOfLastSeven != 0) {
        result |= daysWithWeekdays(weekdaysOfLastSeven, firstWeekday) & (0x7Fu << (length - 6));
    }
    // Drops bit 0 and days the month lacks, such as 31 in April.
    return result & daysUpTo(length);
}

void DateFilter::Month::add(const Month& other) {
    days |= other.days;
    for (int week = 0; week < 5; ++week) {
        weekdaysOfWeek[week] |= other.weekdaysOfWeek[week];
    }
    weekdaysOfLastSeven |= other.weekdaysOfLastSeven;
}

void DateFilter::admit(const Event& event) {
    Month rule;
    rule.add(event);
    // In a month of 31 days: one that has none of them then admits nothing,
    // and is looked at for nothing.
    const bool admitsDays = rule.daysOf(31, 0) != 0;
    weekdays_ = weekdays_ || (event.weekdayMask & EVENT_ALL_WEEKDAYS) != 0;
    for (int month = 1; month <= 12; ++month) {
        if (monthAdmitted(event, month)) {
            months_[month - 1].add(rule);
            monthsAdmitting_ |= admitsDays ? static_cast<std::uint16_t>(1u << month) : 0;
        }
    }
}

std::uint32_t DateFilter::daysOf(int year, int month, int firstWeekday) const {
    return months_[month - 1].daysOf(daysInMonth(year, month), firstWeekday);
}

std::uint32_t DateFilter::daysOf(const Event& event, int year, int month, int firstWeekday) {
    if (!monthAdmitted(event, month)) {
        return 0;
    }
    Month rule;
    rule.add(event);
    return rule.daysOf(daysInMonth(year, month), firstWeekday);
}

bool DateFilter::admits(const DateStamp& date) const {
    return hasBit(daysOf(date.year, date.month, firstWeekdayOfMonth(date)), date.day);
}

int DateFilter::daysToNextAdmitted(const DateStamp& from, int limit) const {
    int year = from.year;
    int month = from.month;
    int firstWeekday = firstWeekdayOfMonth(from);
    // Adding a day number to this gives the distance: from the 10th, day 15 is -10 + 15 = 5.
    int ahead = -from.day;  // from `from` to the day before the month's first
    std::uint32_t wanted = daysAfter(from.day);
    while (ahead + 1 <= limit) {
        // The other eleven months total 337 days, so this is 365 or 366.
        const int yearLength = daysInMonth(year, 2) + 337;
        if (month == 1 && !weekdays_ && !yearAdmitsDays(yearLength)) {
            // `wanted` may stay cut to the days after `from`: a year that admits nothing has an
            // empty January, and without weekdays January is the same every year.
            ahead += yearLength;
            firstWeekday = (firstWeekday + yearLength) % 7;
            ++year;
            continue;
        }
        const int length = daysInMonth(year, month);
        const std::uint32_t days = hasBit(monthsAdmitting_, static_cast<unsigned>(month))
                                       ? months_[month - 1].daysOf(length, firstWeekday) & wanted
                                       : 0;
        if (days != 0) {
            const int found = ahead + std::countr_zero(days);
            // The month may begin within the limit and its first match still lie past it.
            return found <= limit ? found : 0;
        }
        ahead += length;
        firstWeekday = (firstWeekday + length) % 7;
        wanted = 0xFFFFFFFFu;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return 0;
}

bool DateFilter::yearAdmitsDays(int length) const {
    const int february = length - 337;
    for (int month = 1; month <= 12; ++month) {
        // Without weekday rules the first weekday has no effect, so 0 will do, and 2001 stands for
        // any year since only February varies.
        if (months_[month - 1].daysOf(month == 2 ? february : daysInMonth(2001, month), 0) != 0) {
            return true;
        }
    }
    return false;
}

int firstWeekdayOfMonth(const DateStamp& date) {
    // The remainder can be negative, hence the added 7: weekday 3 on the 10th gives -6, then 1.
    return ((date.weekday - (date.day - 1)) % 7 + 7) % 7;
}

}  // namespace tempolet
