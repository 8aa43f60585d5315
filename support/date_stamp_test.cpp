#include "support/date_stamp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"

#include "tests/support/fake_clock.h"
#include "tests/support/scoped_variable.h"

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
        EXPECT_EQ(normalise(date), 0);
        EXPECT_EQ(date.day, c.expected.day) << int{c.stepped.day} << "." << int{c.stepped.month};
        EXPECT_EQ(date.month, c.expected.month);
        EXPECT_EQ(date.year, c.expected.year);
        EXPECT_EQ(date.weekday, c.expected.weekday);
    }
}

TEST_F(DateStampTest, NormaliseStopsAtTheLastDateThatCanBeHeld) {
    DateStamp last{31, 12, 65535, 0};
    EXPECT_EQ(normalise(last), 0);
    EXPECT_EQ(last.weekday, 2);  // a Tuesday
    DateStamp past{32, 12, 65535, 5};
    EXPECT_EQ(normalise(past), -1);
    EXPECT_EQ(past.day, 32);
    EXPECT_EQ(past.year, 65535);
}

// Readings before 1970 belong to the day before; years past 32767 keep their
// number, and only those past the last a DateStamp holds are clamped to it.
TEST(DateFromDays, DaysAndReadingsEitherSideOf1970) {
    EXPECT_EQ(dayOfReading(-1), -1);
    EXPECT_EQ(secondsOfReading(-1), kSecondsPerDay - 1);
    EXPECT_EQ(dayOfReading(-kSecondsPerDay), -1);
    EXPECT_EQ(secondsOfReading(kSecondsPerDay + 61), 61);
    struct Case {
        WallClock reading;
        DateStamp date;
    };
    const Case cases[] = {
        {wallClockOf(1970, 1, 1, 0), {1, 1, 1970, 4}},
        {wallClockOf(1969, 12, 31, 0), {31, 12, 1969, 3}},
        {wallClockOf(32768, 1, 1, 0), {1, 1, 32768, 1}},
        {wallClockOf(65535, 12, 31, 0), {31, 12, 65535, 2}},
        {wallClockOf(65536, 1, 1, 0), {1, 1, 65535, 3}},
    };
    for (const Case& c : cases) {
        const DateStamp date = dateFromDays(dayOfReading(c.reading));
        EXPECT_EQ(date.day, c.date.day) << c.reading;
        EXPECT_EQ(date.month, c.date.month) << c.reading;
        EXPECT_EQ(date.year, c.date.year) << c.reading;
        EXPECT_EQ(date.weekday, c.date.weekday) << c.reading;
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

TEST_F(DateStampTest, TheLocalDateOfAMoment) {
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
        const DateStamp today = localDateOf(localTime(c.now));
        EXPECT_EQ(today.day, c.expected.day) << c.now;
        EXPECT_EQ(today.month, c.expected.month) << c.now;
        EXPECT_EQ(today.year, c.expected.year) << c.now;
        EXPECT_EQ(today.weekday, c.expected.weekday) << c.now;
    }
}

// A local date and time in a real zone, and the instant it must give: a time
// that exists once is that instant, one that exists twice its first instance,
// one the clock skips the end of the gap.
struct Conversion {
    const char* zone;
    const char* local;  // "YYYY-MM-DD HH:MM:SS"
    const char* utc;    // the expected instant
};

const Conversion kConversions[] = {
    // Irish winter time carries the daylight-saving flag; 01:00-01:59 is skipped.
    {"Europe/Dublin", "2021-03-28 00:59:00", "2021-03-28 00:59:00"},
    {"Europe/Dublin", "2021-03-28 01:00:00", "2021-03-28 01:00:00"},
    {"Europe/Dublin", "2021-03-28 01:30:00", "2021-03-28 01:00:00"},
    {"Europe/Dublin", "2021-03-28 02:00:00", "2021-03-28 01:00:00"},
    {"Europe/Dublin", "2021-10-31 01:30:00", "2021-10-31 00:30:00"},
    // Morocco leaves +00 after Ramadan: 02:00-02:59 is skipped, and was repeated before.
    {"Africa/Casablanca", "2021-05-16 02:00:00", "2021-05-16 02:00:00"},
    {"Africa/Casablanca", "2021-05-16 02:30:00", "2021-05-16 02:00:00"},
    {"Africa/Casablanca", "2021-05-16 03:00:00", "2021-05-16 02:00:00"},
    {"Africa/Casablanca", "2021-04-11 02:30:00", "2021-04-11 01:30:00"},
    {"Europe/Berlin", "2024-03-31 01:59:00", "2024-03-31 00:59:00"},
    {"Europe/Berlin", "2024-03-31 02:00:00", "2024-03-31 01:00:00"},
    {"Europe/Berlin", "2024-03-31 02:30:30", "2024-03-31 01:00:00"},
    {"Europe/Berlin", "2024-03-31 03:10:00", "2024-03-31 01:10:00"},
    {"Europe/Berlin", "2024-10-27 02:00:00", "2024-10-27 00:00:00"},
    {"Europe/Berlin", "2024-10-27 02:30:00", "2024-10-27 00:30:00"},
    {"Europe/Berlin", "2024-10-27 02:59:59", "2024-10-27 00:59:59"},
    {"Europe/Berlin", "2024-10-27 03:00:00", "2024-10-27 02:00:00"},
    {"Europe/London", "2021-03-28 01:30:00", "2021-03-28 01:00:00"},
    {"Europe/London", "2021-10-31 01:00:00", "2021-10-31 00:00:00"},
    {"Europe/London", "2021-10-31 01:30:00", "2021-10-31 00:30:00"},
    {"Europe/London", "2021-10-31 02:00:00", "2021-10-31 02:00:00"},
    {"America/New_York", "2021-03-14 02:30:00", "2021-03-14 07:00:00"},
    {"America/New_York", "2021-11-07 01:30:00", "2021-11-07 05:30:00"},
    {"America/New_York", "2021-11-07 02:00:00", "2021-11-07 07:00:00"},
    // Lord Howe moves by 30 minutes.
    {"Australia/Lord_Howe", "2021-10-03 02:15:00", "2021-10-02 15:30:00"},
    {"Australia/Lord_Howe", "2021-10-03 02:30:00", "2021-10-02 15:30:00"},
    {"Australia/Lord_Howe", "2021-04-04 01:45:00", "2021-04-03 14:45:00"},
    {"Australia/Lord_Howe", "2021-04-04 02:00:00", "2021-04-03 15:30:00"},
    // Chatham changes at 02:45.
    {"Pacific/Chatham", "2021-09-26 02:45:00", "2021-09-25 14:00:00"},
    {"Pacific/Chatham", "2021-09-26 03:15:00", "2021-09-25 14:00:00"},
    {"Pacific/Chatham", "2021-09-26 03:50:00", "2021-09-25 14:05:00"},
    {"Pacific/Chatham", "2021-04-04 03:15:00", "2021-04-03 13:30:00"},
    // Midnight itself is skipped, or the hour before it repeated.
    {"America/Santiago", "2021-09-05 00:00:00", "2021-09-05 04:00:00"},
    {"America/Santiago", "2021-09-05 00:30:00", "2021-09-05 04:00:00"},
    {"America/Santiago", "2021-09-05 01:10:00", "2021-09-05 04:10:00"},
    {"America/Santiago", "2021-04-03 23:30:00", "2021-04-04 02:30:00"},
    {"America/Santiago", "2021-04-04 00:00:00", "2021-04-04 04:00:00"},
    {"Africa/Cairo", "2023-04-28 00:00:00", "2023-04-27 22:00:00"},
    {"Africa/Cairo", "2023-04-28 00:30:00", "2023-04-27 22:00:00"},
    {"Africa/Cairo", "2023-10-26 23:30:00", "2023-10-26 20:30:00"},
    // Samoa skipped 30 December 2011 whole.
    {"Pacific/Apia", "2011-12-29 23:59:00", "2011-12-30 09:59:00"},
    {"Pacific/Apia", "2011-12-30 00:00:00", "2011-12-30 10:00:00"},
    {"Pacific/Apia", "2011-12-30 12:00:00", "2011-12-30 10:00:00"},
    {"Pacific/Apia", "2011-12-30 23:59:00", "2011-12-30 10:00:00"},
    {"Pacific/Apia", "2011-12-31 00:00:00", "2011-12-30 10:00:00"},
};

std::time_t convert(const char* local) {
    int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
    std::sscanf(local, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hours, &minutes, &seconds);
    const DateStamp date{static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(month),
                         static_cast<std::uint16_t>(year), 0};
    const TimeOfDay time{static_cast<std::uint8_t>(hours), static_cast<std::uint8_t>(minutes),
                         static_cast<std::uint8_t>(seconds)};
    return toCalendarTime(date, &time);
}

TEST(LocalTimeRule, ConversionsInRealZones) {
    for (const Conversion& c : kConversions) {
        if (!zoneInstalled(c.zone)) {
            std::printf("skipped: no zone data for %s\n", c.zone);
            continue;
        }
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(utcText(convert(c.local)), c.utc) << c.zone << " " << c.local;
    }
}

// Whatever was converted before, in summer or winter of the same zone or in
// another zone, the answer is the same: nothing is kept from call to call
// but what the zone in force says of its offsets.
TEST(LocalTimeRule, TheAnswerDoesNotDependOnEarlierConversions) {
    const char* const primers[][2] = {
        {nullptr, "2021-01-15 12:00:00"},
        {nullptr, "2021-07-15 12:00:00"},
        {"Europe/Berlin", "2024-07-01 12:00:00"},
        {"Europe/Dublin", "2021-01-15 12:00:00"},
        {"America/New_York", "2021-11-07 01:30:00"},
        {"Australia/Lord_Howe", "2021-01-15 01:45:00"},
    };
    for (const Conversion& c : kConversions) {
        for (const auto& primer : primers) {
            const char* primerZone = primer[0] != nullptr ? primer[0] : c.zone;
            if (!zoneInstalled(c.zone) || !zoneInstalled(primerZone)) {
                continue;
            }
            ScopedTimeZone other(primerZone);
            convert(primer[1]);
            ScopedTimeZone zone(c.zone);
            EXPECT_EQ(utcText(convert(c.local)), c.utc)
                << c.zone << " " << c.local << " after " << primerZone << " " << primer[1];
        }
    }
}

// The zone is read once and then only when the program asks for it again, so
// that stepping through dates costs no look at the zone's file.
TEST(LocalTimeRule, ConversionsDoNotReadTheZoneAgain) {
    ScopedTimeZone zone("UTC0");
    const std::time_t noon = convert("2024-06-15 12:00:00");
    ScopedVariable other("TZ", "EST5");  // without tzset: conversions must not notice
    EXPECT_EQ(convert("2024-06-15 12:00:00"), noon);
    DateStamp date{32, 1, 2024, 0};
    normalise(date);
    EXPECT_EQ(convert("2024-06-15 12:00:00"), noon);
}

std::int64_t libraryOffsetAt(std::time_t when) {
    std::tm fields{};
    localTimeOf(when, &fields);
    return wallClockOf(fields) - when;
}

// The offsets are learnt as they are asked for and kept until the zone is
// read again: whatever the order of the questions (forward by the hour or
// the day, backward, at random, a second either side of each change, and
// coming to a change from after it), each
// answer is the C library's. The years include the closest two changes of
// the zone data (Freetown, 1939: four days apart), changes past 2037 that
// the library works out from the zone's rule, and a day that Apia skipped.
TEST(UtcOffset, IsTheLibrarysWhateverTheOrderOfTheQuestions) {
    struct Case {
        const char* zone;
        const char* from;  // UTC; a year from here is asked about
    };
    const Case cases[] = {
        {"UTC0", "2024-01-01 00:00:00"},
        {berlinZone(), "2024-01-01 00:00:00"},
        {berlinZone(), "2290-01-01 00:00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2050-01-01 00:00:00"},
        {"Africa/Freetown", "1939-01-01 00:00:00"},
        {"Asia/Gaza", "2040-01-01 00:00:00"},
        {"Africa/Casablanca", "2012-01-01 00:00:00"},
        {"Pacific/Apia", "2011-06-01 00:00:00"},
        {"Australia/Lord_Howe", "2045-01-01 00:00:00"},
    };
    std::mt19937 random(1939);
    for (const Case& c : cases) {
        if (c.zone[0] != 'U' && std::strchr(c.zone, '/') != nullptr && !zoneInstalled(c.zone)) {
            std::printf("skipped: no zone data for %s\n", c.zone);
            continue;
        }
        ScopedTimeZone zone(c.zone);
        const std::time_t from = utcTime(c.from);
        const std::time_t to = from + 366 * kSecondsPerDay;
        std::vector<std::time_t> changes;
        for (std::time_t hour = from; hour < to; hour += 3600) {
            if (libraryOffsetAt(hour) != libraryOffsetAt(hour + 3600)) {
                changes.push_back(firstInstantWhen(hour, hour + 3600, [hour](std::time_t when) {
                    return libraryOffsetAt(when) != libraryOffsetAt(hour);
                }));
            }
        }
        std::vector<std::vector<std::time_t>> orders(6);
        for (std::time_t when = from; when < to; when += 3600) {
            orders[0].push_back(when);
            orders[1].insert(orders[1].begin(), when);
        }
        for (std::time_t when = from; when < to; when += kSecondsPerDay) {
            orders[2].push_back(when + 12 * 3600);
        }
        for (int i = 0; i < 3000; ++i) {
            orders[3].push_back(from + static_cast<std::time_t>(random() % (to - from)));
        }
        for (std::time_t change : changes) {
            for (std::time_t near : {change - 1, change, change + 1}) {
                orders[4].push_back(near);
            }
            for (std::time_t near : {change + kSecondsPerDay, change, change - 1}) {
                orders[5].push_back(near);
            }
            for (int i = 0; i < 20; ++i) {
                orders[4].push_back(change - 3 * kSecondsPerDay +
                                    static_cast<std::time_t>(random() % (6 * kSecondsPerDay)));
            }
        }
        for (std::size_t order = 0; order < orders.size(); ++order) {
            readZoneAgain();  // nothing learnt before
            for (std::time_t when : orders[order]) {
                ASSERT_EQ(utcOffsetAt(when), libraryOffsetAt(when))
                    << c.zone << ", order " << order << ", at " << utcText(when) << " UTC";
            }
        }
    }
}

}  // namespace
}  // namespace tempolet
