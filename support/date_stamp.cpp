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

// What the library says of the offset at `when`. Past a zone's last listed
// change the C library works its rule out again from the rule's text on
// every call, so this is asked only where the spans below do not answer.
std::int64_t askedOffsetAt(std::time_t when) {
    std::tm local{};
    localTimeOf(when, &local);
    return wallClockOf(local) - when;
}

// Zones change their offset a few times a year at most: the closest two
// changes of the zone data are four days apart (Africa/Freetown, 1939). So
// two instants no further apart than this that show one offset have it at
// every instant between them, and two that show different ones have exactly
// one change between them, which halving finds.
constexpr std::time_t kTrustedSpan = 3 * kSecondsPerDay;

std::time_t wholeHourAtOrBefore(std::time_t when) {
    return when - ((when % 3600) + 3600) % 3600;
}

// firstInstantWhen, with the whole hours between halved first: most changes
// fall on one, and it then takes a third of the questions.
template <typename Changed>
std::time_t firstInstantOfChange(std::time_t before, std::time_t after, Changed changed) {
    std::time_t low = wholeHourAtOrBefore(before);  // not changed, or not after `before`
    std::time_t high = wholeHourAtOrBefore(after);
    if (high > low && changed(high)) {
        while (high - low > 3600) {
            const std::time_t middle = low + (high - low) / 7200 * 3600;
            (changed(middle) ? high : low) = middle;
        }
        if (high - 1 <= before || !changed(high - 1)) {
            return high;
        }
        before = std::max(before, low);
        after = high - 1;
    } else if (high > before) {
        before = high;
    }
    return firstInstantWhen(before, after, changed);
}

// Spans of instants known to have one offset, each ended by instants that
// were asked, learnt as they are needed: a search that walks forward
// through time asks the library about once in kTrustedSpan, and some eight
// times at each change, in place of several times per moment. Forgotten when
// the zone is read again.
class OffsetSpans {
  public:
    std::int64_t at(std::time_t when) {
        if (readings_ != zoneReadings()) {
            readings_ = zoneReadings();
            count_ = 0;
        }
        for (int i = 0; i < count_; ++i) {
            if (spans_[i].first <= when && when <= spans_[i].last) {
                return spans_[i].offset;
            }
        }
        return learn(when);
    }

  private:
    struct Span {
        std::time_t first;
        std::time_t last;
        std::int64_t offset;
    };

    // The span that ends nearest before `when` (after: begins nearest after
    // it), or -1.
    int nearestBefore(std::time_t when) const {
        int found = -1;
        for (int i = 0; i < count_; ++i) {
            if (spans_[i].last < when && (found < 0 || spans_[i].last > spans_[found].last)) {
                found = i;
            }
        }
        return found;
    }
    int nearestAfter(std::time_t when) const {
        int found = -1;
        for (int i = 0; i < count_; ++i) {
            if (spans_[i].first > when && (found < 0 || spans_[i].first < spans_[found].first)) {
                found = i;
            }
        }
        return found;
    }

    std::int64_t learn(std::time_t when) {
        const int before = nearestBefore(when);
        const int after = nearestAfter(when);
        if (before >= 0 && when - spans_[before].last <= kTrustedSpan) {
            return extendForward(before, after, when);
        }
        if (after >= 0 && spans_[after].first - when <= kTrustedSpan) {
            return extendBackward(after, when);
        }
        const std::int64_t offset = askedOffsetAt(when);
        keep({when, when, offset}, when);
        return offset;
    }

    // Grows span `from` by up to kTrustedSpan past its end, which covers
    // `when`: to where it meets span `next`, or to an instant asked.
    std::int64_t extendForward(int from, int next, std::time_t when) {
        std::time_t reach = spans_[from].last + kTrustedSpan;
        const bool meets = next >= 0 && spans_[next].first <= reach;
        reach = meets ? spans_[next].first : reach;
        const std::int64_t offset = spans_[from].offset;
        const std::int64_t reachOffset = meets ? spans_[next].offset : askedOffsetAt(reach);
        if (reachOffset == offset) {
            spans_[from].last = meets ? spans_[next].last : reach;
            if (meets) {
                drop(next);
            }
            return offset;
        }
        const std::time_t change = firstInstantOfChange(
            spans_[from].last, reach,
            [offset](std::time_t instant) { return askedOffsetAt(instant) != offset; });
        spans_[from].last = change - 1;
        if (meets) {
            spans_[next].first = change;
        } else {
            keep({change, reach, reachOffset}, when);
        }
        return when < change ? offset : reachOffset;
    }

    // The same, up to kTrustedSpan before the start of span `from`. (No span
    // ends there: `when` would then lie within kTrustedSpan after it.)
    std::int64_t extendBackward(int from, std::time_t when) {
        const std::time_t reach = spans_[from].first - kTrustedSpan;
        const std::int64_t offset = spans_[from].offset;
        const std::int64_t reachOffset = askedOffsetAt(reach);
        if (reachOffset == offset) {
            spans_[from].first = reach;
            return offset;
        }
        const std::time_t change = firstInstantOfChange(
            reach, spans_[from].first,
            [offset](std::time_t instant) { return askedOffsetAt(instant) == offset; });
        spans_[from].first = change;
        keep({reach, change - 1, reachOffset}, when);
        return when >= change ? offset : reachOffset;
    }

    // Keeps `span`; when all places are taken, in that of the span furthest
    // from `when`.
    void keep(const Span& span, std::time_t when) {
        if (count_ < kSpans) {
            spans_[count_++] = span;
            return;
        }
        int furthest = 0;
        for (int i = 1; i < count_; ++i) {
            if (distance(spans_[i], when) > distance(spans_[furthest], when)) {
                furthest = i;
            }
        }
        spans_[furthest] = span;
    }
    void drop(int index) { spans_[index] = spans_[--count_]; }
    static std::time_t distance(const Span& span, std::time_t when) {
        return when < span.first ? span.first - when : when > span.last ? when - span.last : 0;
    }

    static constexpr int kSpans = 8;
    Span spans_[kSpans] = {};
    int count_ = 0;
    std::uint32_t readings_ = 0;
};

OffsetSpans offsetSpans;

// The first instant whose reading is later than `wall`, which the clock
// skips. With the highest offset near it the instant shows less, with the
// lowest more; between the two the reading only grows.
std::time_t endOfGap(WallClock wall, const NearbyOffsets& offsets) {
    return firstInstantWhen(wall - offsets.highest(), wall - offsets.lowest(),
                            [wall](std::time_t when) { return wallClockAt(when) > wall; });
}

// The first and the last instant at which the clock shows `wall`; false when
// it skips it.
bool instantsShowing(WallClock wall, NearbyOffsets& offsets, std::time_t& first,
                     std::time_t& last) {
    offsets.add(utcOffsetAt(wall - kSecondsPerDay));
    offsets.add(utcOffsetAt(wall + kSecondsPerDay));
    bool found = false;
    for (int i = 0; i < offsets.count(); ++i) {
        const std::time_t candidate = wall - offsets[i];
        const std::int64_t offset = utcOffsetAt(candidate);
        if (offset != offsets[i]) {
            offsets.add(offset);  // a third offset between the two
        } else {
            first = !found || candidate < first ? candidate : first;
            last = !found || candidate > last ? candidate : last;
            found = true;
        }
    }
    return found;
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
    return when + utcOffsetAt(when);
}

std::int64_t utcOffsetAt(std::time_t when) {
    return offsetSpans.at(when);
}

// A candidate instant is `wall` less one of the zone's offsets near it; it is
// right when the clock reads `wall` back at it. Offsets lie within a day of
// UTC, so every candidate lies between the probes a day either side of
// `wall`, which read the offsets before and after a change between them.
std::time_t instantOfWallClock(WallClock wall) {
    NearbyOffsets offsets;
    std::time_t first = 0, last = 0;
    return instantsShowing(wall, offsets, first, last) ? first : endOfGap(wall, offsets);
}

std::time_t lastInstantOfWallClock(WallClock wall) {
    NearbyOffsets offsets;
    std::time_t first = 0, last = 0;
    return instantsShowing(wall, offsets, first, last) ? last : endOfGap(wall, offsets);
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
