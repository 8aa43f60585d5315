#include "support/date_stamp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/fake_clock.h"

namespace tempolet {
namespace {

class DateStampTest : public ::testing::Test {
  protected:
    ScopedTimeZone zone_{berlinZone()};
};

TEST_F(DateStampTest, NormaliseCarriesIntoMonthAndYear) {
    struct Case {
        DateStamp stepped;
        DateStamp expected;
    };
    const Case cases[] = {
        {{32, 1, 2024, 0}, {1, 2, 2024, 4}},     // Thursday
        {{29, 2, 2023, 0}, {1, 3, 2023, 3}},     // Wednesday
        {{29, 2, 2024, 0}, {29, 2, 2024, 4}},    // leap day stays
        {{32, 12, 1999, 0}, {1, 1, 2000, 6}},    // Saturday
        {{29, 2, 2100, 0}, {1, 3, 2100, 1}},     // 2100 is no leap year
        {{31, 3, 2024, 0}, {31, 3, 2024, 0}},    // a spring-forward Sunday
        {{27, 10, 2024, 0}, {27, 10, 2024, 0}},  // a fall-back Sunday
    };
    for (const Case& c : cases) {
        DateStamp date = c.stepped;
        normalise(date);
        EXPECT_EQ(date.day, c.expected.day) << int{c.stepped.day} << "." << int{c.stepped.month};
        EXPECT_EQ(date.month, c.expected.month);
        EXPECT_EQ(date.year, c.expected.year);
        EXPECT_EQ(date.weekday, c.expected.weekday);
    }
}

TEST_F(DateStampTest, LastSevenDaysOfTheMonth) {
    struct Case {
        std::uint8_t day;
        std::uint8_t month;
        std::uint16_t year;
        bool expected;
    };
    const Case cases[] = {
        {21, 1, 2024, false}, {21, 2, 2023, false}, {25, 1, 2024, true}, {25, 2, 2024, true},
        {22, 2, 2023, true},  {22, 2, 2024, false}, {23, 2, 2024, true}, {24, 4, 2024, true},
        {23, 4, 2024, false}, {24, 3, 2024, false}, {25, 3, 2024, true}, {22, 2, 2100, true},
        {1, 2, 2024, false},  {31, 12, 2024, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inLastSevenDays({c.day, c.month, c.year, 0}), c.expected)
            << int{c.day} << "." << int{c.month} << "." << c.year;
    }
}

// Irish winter time is the one flagged as daylight saving: forcing the flag
// off at midnight would roll the probe date back into the day before.
TEST(DateStamp, LastSevenDaysHoldsInAZoneWithWinterDaylightSaving) {
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Dublin")) {
        GTEST_SKIP() << "no zone data for Europe/Dublin";
    }
    ScopedTimeZone dublin("Europe/Dublin");
    EXPECT_FALSE(inLastSevenDays({22, 1, 2024, 0}));
    EXPECT_FALSE(inLastSevenDays({24, 1, 2024, 0}));
    EXPECT_TRUE(inLastSevenDays({22, 2, 2023, 0}));
}

TEST_F(DateStampTest, CalendarTimeOfAMinuteOfTheDay) {
    const DateStamp date{15, 6, 2024, 6};
    EXPECT_EQ(toCalendarTimeAtMinute(date, 0), localTime("2024-06-15 00:00:00"));
    EXPECT_EQ(toCalendarTimeAtMinute(date, 1439), localTime("2024-06-15 23:59:00"));
    EXPECT_EQ(toCalendarTimeAtMinute(date, 545), localTime("2024-06-15 09:05:00"));
    EXPECT_EQ(toCalendarTime(date), localTime("2024-06-15 00:00:00"));
    const TimeOfDay time{13, 14, 15};
    EXPECT_EQ(toCalendarTime(date, &time), localTime("2024-06-15 13:14:15"));
    // Across the spring-forward night an hour less has passed by 04:00.
    const DateStamp spring{31, 3, 2024, 0};
    EXPECT_EQ(toCalendarTimeAtMinute(spring, 240) - toCalendarTimeAtMinute(spring, 0), 3 * 3600);
}

TEST_F(DateStampTest, TodayComesFromTheClock) {
    FakeClock clock;
    struct Case {
        const char* now;
        DateStamp expected;
    };
    const Case cases[] = {
        {"2024-03-31 23:59:59", {31, 3, 2024, 0}},  // a Sunday gives weekday 0
        {"2024-04-01 00:00:00", {1, 4, 2024, 1}},
        {"2000-01-01 12:00:00", {1, 1, 2000, 6}},
    };
    for (const Case& c : cases) {
        clock.set(c.now);
        DateStamp today{};
        setToday(today);
        EXPECT_EQ(today.day, c.expected.day) << c.now;
        EXPECT_EQ(today.month, c.expected.month) << c.now;
        EXPECT_EQ(today.year, c.expected.year) << c.now;
        EXPECT_EQ(today.weekday, c.expected.weekday) << c.now;
    }
}

}  // namespace
}  // namespace tempolet
