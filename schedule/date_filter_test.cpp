#include "schedule/date_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "schedule/event_list.h"
#include "schedule/event_parser.h"

namespace tempolet {
namespace {

// Masks of every kind, also the bits no parser sets (bit 0, weeks past 5,
// months past 12), which the day match must ignore alike.
Event randomEvent(std::mt19937& random) {
    Event event{};
    auto pick = [&random](std::uint32_t mask) {
        switch (random() % 4) {
            case 0:
                return std::uint32_t{0};
            case 1:
                return static_cast<std::uint32_t>(random()) & mask;
            case 2:  // one bit: a rare rule
                return (std::uint32_t{1} << (random() % 32)) & mask;
            default:
                return mask;
        }
    };
    event.dayMask = pick(0xFFFFFFFF);
    event.weekdayMask = static_cast<std::uint8_t>(pick(0xFF));
    event.weekMask = static_cast<std::uint8_t>(pick(0xFF));
    event.monthMask = static_cast<std::uint16_t>(pick(0xFFFF));
    return event;
}

DateStamp dateOf(int year, int month, int day) {
    DateStamp date{};
    date.year = static_cast<std::uint16_t>(year);
    date.month = static_cast<std::uint8_t>(month);
    date.day = static_cast<std::uint8_t>(day);
    EXPECT_EQ(normalise(date), 0);
    return date;
}

// The days of the month matched one by one, as the search matches them.
std::uint32_t matchedDays(const std::vector<Event>& events, int year, int month) {
    std::uint32_t days = 0;
    for (int day = 1; day <= daysInMonth(year, month); ++day) {
        for (const Event& event : events) {
            if (eventMatchesDate(event, dateOf(year, month, day))) {
                days |= 1u << day;
            }
        }
    }
    return days;
}

// The months walked hold every length of February (1900 and 2100 are no leap
// years, 2000 is) and every weekday for the first of each month.
TEST(DateFilter, AdmitsTheDaysThatTheEventsMatchAndNoOthers) {
    std::mt19937 random(20240229);
    for (int round = 0; round < 300; ++round) {
        std::vector<Event> events(1 + random() % 3);
        DateFilter filter;
        for (Event& event : events) {
            event = randomEvent(random);
            filter.admit(event);
        }
        for (int year : {1900, 1999, 2000, 2023, 2024, 2100}) {
            for (int month = 1; month <= 12; ++month) {
                const int firstWeekday = dateOf(year, month, 1).weekday;
                const std::uint32_t expected = matchedDays(events, year, month);
                ASSERT_EQ(filter.daysOf(year, month, firstWeekday), expected)
                    << "round " << round << ", " << year << "-" << month;
                if (events.size() == 1) {
                    ASSERT_EQ(DateFilter::daysOf(events[0], year, month, firstWeekday), expected);
                }
            }
        }
    }
}

TEST(DateFilter, TheNextAdmittedDateIsTheFirstOneADayByDayWalkFinds) {
    std::mt19937 random(65535);
    for (int round = 0; round < 400; ++round) {
        const std::vector<Event> events = {randomEvent(random)};
        DateFilter filter;
        filter.admit(events[0]);
        const DateStamp from = dateFromDays(random() % 60000);
        const int limit = static_cast<int>(random() % 3000);
        int expected = 0;
        DateStamp date = from;
        for (int ahead = 1; ahead <= limit && expected == 0; ++ahead) {
            ++date.day;
            ASSERT_EQ(normalise(date), 0);
            if (eventMatchesDate(events[0], date)) {
                expected = ahead;
            }
        }
        EXPECT_EQ(filter.daysToNextAdmitted(from, limit), expected)
            << "round " << round << " from " << from.year << "-" << int{from.month} << "-"
            << int{from.day} << ", limit " << limit;
        EXPECT_EQ(filter.admits(from), eventMatchesDate(events[0], from));
    }
}

// The boundaries of a leap: the next 29 February is found across a century
// year that has none, and a limit one day short finds nothing.
TEST(DateFilter, LeapsAcrossYearsWithoutTheDay) {
    EventList list;
    ASSERT_EQ(parseEventLine(list, "\"Leap\" 29-Feb 12:00 leap"), 0);
    DateFilter filter;
    filter.admit(*list.head());
    const DateStamp from = dateOf(2096, 3, 1);
    const int toLeapDay = static_cast<int>(dayOfReading(wallClockOf(2104, 2, 29, 0)) -
                                           dayOfReading(wallClockOf(2096, 3, 1, 0)));
    EXPECT_EQ(filter.daysToNextAdmitted(from, toLeapDay), toLeapDay);
    EXPECT_EQ(filter.daysToNextAdmitted(from, toLeapDay - 1), 0);
    EXPECT_EQ(filter.daysToNextAdmitted(dateOf(2024, 2, 28), 1), 1);
    EXPECT_EQ(filter.daysToNextAdmitted(dateOf(2024, 2, 29), 0), 0);
}

}  // namespace
}  // namespace tempolet
