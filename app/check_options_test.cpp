/*
 * Checks the command line parser through the parse() helper or parseLocalMoment directly: good
 * input by the values it yields, bad input by the -1 it gives. Tests that compare moments fix the
 * time zone first, since the same text means another instant elsewhere.
 */
#include "app/check_options.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fake_clock.h"

namespace tempolet {
namespace {

// Puts the program name in front, which parseCheckOptions skips. The vector is gone on return, but
// `options` keeps pointers to the string literals, not to the vector's slots.
int parse(std::vector<const char*> args, CheckOptions& options) {
    args.insert(args.begin(), "tempolet-check");
    return parseCheckOptions(static_cast<int>(args.size()), args.data(), options);
}

TEST(CheckOptions, AcceptsEachOptionInEitherFormAndAnyOrder) {
    ScopedTimeZone zone("UTC0");
    CheckOptions options;
    ASSERT_EQ(parse({"--calendar", "2024-02", "ev.cfg", "--next=3", "--from", "2024-01-05 08:00"},
                    options),
              0);
    EXPECT_STREQ(options.eventPath, "ev.cfg");
    EXPECT_EQ(options.nextCount, 3u);
    EXPECT_TRUE(options.hasFrom);
    EXPECT_EQ(options.from, localTime("2024-01-05 08:00:00"));
    EXPECT_TRUE(options.hasCalendar);
    EXPECT_EQ(options.calendarYear, 2024);
    EXPECT_EQ(options.calendarMonth, 2);
}

TEST(CheckOptions, FromAloneShowsTenRunsAndNothingShowsNone) {
    CheckOptions options;
    ASSERT_EQ(parse({"ev.cfg", "--from=2024-01-05 08:00"}, options), 0);
    EXPECT_EQ(options.nextCount, 10u);
    // The same object is parsed into again: the 0 and the false values below hold only because
    // parseCheckOptions resets it first.
    ASSERT_EQ(parse({"ev.cfg"}, options), 0);
    EXPECT_EQ(options.nextCount, 0u);
    EXPECT_FALSE(options.hasFrom);
    EXPECT_FALSE(options.hasCalendar);
}

TEST(CheckOptions, UsageErrors) {
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"a.cfg", "b.cfg"},
        {"a.cfg", "--next"},
        {"a.cfg", "--next", "0"},
        {"a.cfg", "--next", "-3"},
        {"a.cfg", "--next", "1000001"},
        {"a.cfg", "--next", "5x"},
        {"a.cfg", "--from", "2024-01-05"},
        {"a.cfg", "--from", "2024-01-05 8:00"},
        {"a.cfg", "--from", "2024-01-05 24:00"},
        {"a.cfg", "--from", "2024-02-30 10:00"},
        {"a.cfg", "--from", "2023-02-29 10:00"},
        {"a.cfg", "--from", "1969-12-31 23:00"},
        {"a.cfg", "--from", "2024-01-05 08:00 "},
        {"a.cfg", "--calendar", "2024-13"},
        {"a.cfg", "--calendar", "2024-1"},
        {"a.cfg", "--calendar="},
        {"a.cfg", "--verbose"},
        {"a.cfg", "--nextx=3"},
        {""},
    };
    for (const auto& args : cases) {
        CheckOptions options;
        std::string shown;
        for (const char* arg : args) {
            // Brackets make an empty argument or a trailing blank visible in the failure message.
            shown += std::string("[") + arg + "] ";
        }
        EXPECT_EQ(parse(args, options), -1) << shown;
    }
}

// A start moment follows the scheduler's rule: a skipped time is the end of the
// gap, a repeated one its first instance.
TEST(CheckOptions, MomentsOnClockChangeDaysFollowTheSchedulersRule) {
    ScopedTimeZone zone(berlinZone());
    // Local text and the expected instant in UTC. On 31 March the clock jumps from 02:00 to 03:00
    // at 01:00 UTC, so both rows give 01:00. On 27 October 02:30 first occurs at UTC+2, giving
    // 00:30; 03:00 comes after the change, at UTC+1, giving 02:00.
    const char* const cases[][2] = {
        {"2024-03-31 02:30", "2024-03-31 01:00:00"},
        {"2024-03-31 03:00", "2024-03-31 01:00:00"},
        {"2024-10-27 02:30", "2024-10-27 00:30:00"},
        {"2024-10-27 03:00", "2024-10-27 02:00:00"},
    };
    for (const auto& c : cases) {
        std::time_t moment = 0;
        ASSERT_EQ(parseLocalMoment(c[0], moment), 0) << c[0];
        EXPECT_EQ(moment, utcTime(c[1])) << c[0];
    }
    // 29 February exists in leap years only.
    std::time_t moment = 0;
    EXPECT_EQ(parseLocalMoment("2024-02-29 00:00", moment), 0);
    // 2100 is divisible by 100 but not by 400, so it is no leap year.
    EXPECT_EQ(parseLocalMoment("2100-02-29 00:00", moment), -1);
    EXPECT_EQ(parseLocalMoment("2023-04-31 00:00", moment), -1);
}

}  // namespace
}  // namespace tempolet
