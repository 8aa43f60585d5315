/*
 * Runs tables of cases through parseDuration and formatDuration, comparing the seconds, the exact
 * wording of refusals and the written form.
 */
#include "support/duration.h"

#include <gtest/gtest.h>

#include <string>

namespace tempolet {
namespace {

TEST(Duration, ReadsTheSpansOfSystemd) {
    struct Case {
        const char* text;
        std::uint32_t seconds;
    };
    // "366d" lies exactly on the limit and is accepted. Parts add up across blanks: 3 * 60 + 4 =
    // 184.
    const Case cases[] = {
        {"90s", 90},     {"30m", 1800},         {"2h", 7200},
        {"1h30m", 5400}, {"1h 30m", 5400},      {" 45 ", 45},
        {"0", 0},        {"2 hours", 7200},     {"5min", 300},
        {"1d2h", 93600}, {"1w", 604800},        {"1m30s", 90},
        {"10sec", 10},   {"366d", 366 * 86400}, {"3 minutes 4 seconds", 184},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so "0" passes only if parseDuration really
        // writes its result.
        std::uint32_t seconds = 12345;
        std::string why;
        EXPECT_EQ(parseDuration(c.text, seconds, why), 0) << c.text << ": " << why;
        EXPECT_EQ(seconds, c.seconds) << c.text;
    }
}

TEST(Duration, RefusesWhatIsNoSpan) {
    struct Case {
        const char* text;
        const char* why;
    };
    // "2x" and "1.5h" fail where a second number should begin, at the "x" and the point; "1h30"
    // fails because its last part has no unit. "367d" is one day over the limit, and the
    // twenty-digit number would not fit 64 bits, so it tests the cap in readNumber.
    const Case cases[] = {
        {"", "'' is not a time span such as 90s, 30m, 2h or 1h30m"},
        {"abc", "'abc' is not a time span such as 90s, 30m, 2h or 1h30m"},
        {"2x", "'2x' is not a time span such as 90s, 30m, 2h or 1h30m"},
        {"1h30", "'1h30' is not a time span such as 90s, 30m, 2h or 1h30m"},
        {"-5s", "'-5s' is not a time span such as 90s, 30m, 2h or 1h30m"},
        {"1.5h", "'1.5h' is not a time span such as 90s, 30m, 2h or 1h30m"},
        {"367d", "'367d' is longer than a year"},
        {"99999999999999999999s", "'99999999999999999999s' is longer than a year"},
    };
    for (const Case& c : cases) {
        std::uint32_t seconds = 0;
        std::string why;
        EXPECT_EQ(parseDuration(c.text, seconds, why), -1) << c.text;
        EXPECT_EQ(why, c.why);
    }
}

TEST(Duration, WritesTheShortestForm) {
    struct Case {
        std::uint32_t seconds;
        const char* text;
    };
    // 93784 uses every unit: 86400 + 7200 + 180 + 4. 3601 shows that a zero unit in the middle is
    // left out.
    const Case cases[] = {
        {0, "0s"},       {59, "59s"},  {60, "1m"},    {90, "1m30s"},       {3600, "1h"},
        {5400, "1h30m"}, {7200, "2h"}, {86400, "1d"}, {93784, "1d2h3m4s"}, {3601, "1h1s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;
    }
}

}  // namespace
}  // namespace tempolet
