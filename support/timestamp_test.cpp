/*
 * Checks the fixed-width timestamp text under time zones set for one test at a time, so the
 * results do not depend on the machine's own zone.
 */
#include "support/timestamp.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_clock.h"

namespace tempolet {
namespace {

TEST(Timestamp, TwoDigitFieldsAndEnglishMonths) {
    ScopedTimeZone zone("UTC0");
    struct Case {
        const char* local;
        const char* expected;
    };
    // Every month occurs once, so each abbreviation is compared, and the fields below 10 show the
    // leading zeros.
    const Case cases[] = {
        {"2024-03-05 14:05:33", "05 Mar 14:05:33"}, {"2024-01-01 00:00:07", "01 Jan 00:00:07"},
        {"2023-02-28 23:59:59", "28 Feb 23:59:59"}, {"2024-04-30 09:08:07", "30 Apr 09:08:07"},
        {"2024-05-31 12:00:00", "31 May 12:00:00"}, {"2024-06-15 12:00:00", "15 Jun 12:00:00"},
        {"2024-07-15 12:00:00", "15 Jul 12:00:00"}, {"2024-08-15 12:00:00", "15 Aug 12:00:00"},
        {"2024-09-15 12:00:00", "15 Sep 12:00:00"}, {"2024-10-15 12:00:00", "15 Oct 12:00:00"},
        {"2024-11-15 12:00:00", "15 Nov 12:00:00"}, {"2024-12-31 23:59:59", "31 Dec 23:59:59"},
    };
    for (const Case& c : cases) {
        char text[TIMESTAMP_SIZE];
        formatTimestamp(localTime(c.local), text);
        EXPECT_STREQ(text, c.expected) << c.local;
    }
}

TEST(Timestamp, FollowsTheTimeZone) {
    ScopedTimeZone zone("EST5");
    char text[TIMESTAMP_SIZE];
    // EST5 lies five hours behind UTC, so midnight on 1 January is still 19:00 on 31 December
    // there.
    formatTimestamp(0, text);  // 1970-01-01 00:00 UTC
    EXPECT_STREQ(text, "31 Dec 19:00:00");
}

}  // namespace
}  // namespace tempolet
