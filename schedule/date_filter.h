#pragma once
// The dates that one or more events can match, kept month by month so that
// the days a month admits in a given year come out in a few steps: a search
// leaps over the months and days that no rule can match instead of walking
// them one by one.

#include <cstdint>

#include "schedule/event.h"
#include "support/date_stamp.h"

namespace tempolet {

class DateFilter {
  public:
    // Admits every date that `event` matches (eventMatchesDate), and no other.
    void admit(const Event& event);
    // Admits nothing again.
    void clear() { *this = DateFilter(); }

    // The days (bit n: day n) that the filter admits of `month` (1..12) in
    // `year`, whose first day is the weekday `firstWeekday`.
    std::uint32_t daysOf(int year, int month, int firstWeekday) const;
    // Whether the filter admits `date` (a normalised date).
    bool admits(const DateStamp& date) const;
    // The number of days from `from` (a normalised date) to the first later
    // date that the filter admits, when that is at most `limit` days ahead;
    // else 0. Looks at no date past `limit`.
    int daysToNextAdmitted(const DateStamp& from, int limit) const;

    // The days of `month` in `year` that `event` matches.
    static std::uint32_t daysOf(const Event& event, int year, int month, int firstWeekday);

  private:
    // What a month admits: day numbers, and weekdays (bit w: weekday w) in
    // each week of the month and in its last seven days.
    struct Month {
        std::uint32_t days = 0;
        std::uint8_t weekdaysOfWeek[5] = {};
        std::uint8_t weekdaysOfLastSeven = 0;
        void add(const Event& event);
        void add(const Month& other);
        std::uint32_t daysOf(int length, int firstWeekday) const;
    };

    // Whether a year of `length` days admits a day, for a filter without
    // weekdays: then every such year admits the same days.
    bool yearAdmitsDays(int length) const;

    Month months_[12];
    std::uint16_t monthsAdmitting_ = 0;  // bit n: month n may admit some day
    bool weekdays_ = false;              // some month admits weekdays
};

// The weekday of the first day of the month of `date`.
int firstWeekdayOfMonth(const DateStamp& date);

}  // namespace tempolet
