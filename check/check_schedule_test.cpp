/*
 * Checks the simulated walk of the scheduler's runs against listings written out by hand. Events
 * are parsed from text into a list, the walk starts at a local time, and each run is compared as
 * its line of the listing, which shows date, weekday, time, offset from UTC, number, name and any
 * lateness. The time zone has to be set before the start time is worked out, as both the start and
 * the offsets depend on it.
 */
#include "check/check_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/check_text.h"
#include "platform/clock.h"
#include "schedule/event_parser.h"
#include "tests/support/fake_clock.h"

namespace tempolet {
namespace {

void load(EventList& list, const std::vector<const char*>& lines) {
    for (const char* line : lines) {
        // A failed ASSERT returns from this helper only, so the test itself goes on with the
        // events loaded so far.
        ASSERT_EQ(parseEventLine(list, line), 0) << line;
    }
}

// A run's line of the listing.
std::string lineOf(const ScheduledRun& run) {
    std::string text;
    appendRun(text, run);
    return text;
}

// `from` is read in the zone in force at the call. Fewer than `count` rows come back when the
// events can run no more.
std::vector<std::string> rows(EventList& list, const char* from, std::uint32_t count) {
    std::vector<std::string> texts;
    for (const ScheduledRun& run : nextRuns(list, localTime(from), count)) {
        texts.push_back(lineOf(run));
    }
    return texts;
}

using Rows = std::vector<std::string>;

class CheckSchedule : public ::testing::Test {
  protected:
    // A fixed zone keeps the expected offsets and dates the same on every machine.
    ScopedTimeZone zone_{"UTC0"};
    EventList list_;
};

TEST_F(CheckSchedule, LastFridayOfEveryMonthAcross2024) {
    // The 5 picks the last Friday, not a fifth one: January 2024 has only four, and the 26th is
    // expected. March has five, and the 29th is expected.
    load(list_, {R"("Last" Fri,5 18:00 a)"});
    std::vector<std::string> dates;
    // Thirteen runs, one more than the months of 2024, take the search over the turn of the year.
    for (const ScheduledRun& run : nextRuns(list_, localTime("2024-01-01 00:00:00"), 13)) {
        // The first 14 characters are the date and the weekday, as in "2024-01-26 Fri".
        dates.push_back(lineOf(run).substr(0, 14));
    }
    EXPECT_EQ(dates, (Rows{"2024-01-26 Fri", "2024-02-23 Fri", "2024-03-29 Fri", "2024-04-26 Fri",
                           "2024-05-31 Fri", "2024-06-28 Fri", "2024-07-26 Fri", "2024-08-30 Fri",
                           "2024-09-27 Fri", "2024-10-25 Fri", "2024-11-29 Fri", "2024-12-27 Fri",
                           "2025-01-31 Fri"}));
}

TEST_F(CheckSchedule, ListThatCanNeverRunGivesNoRunsAndSourceStaysUnpositioned) {
    // April and June have no 31st, so the first event matches no date. The search has to give up
    // by itself here, as no run ever reaches the count.
    load(list_, {R"("Never" 31-Apr|Jun 12:00 a)", R"("Weeks" |,1 12:00 b)"});
    EXPECT_TRUE(rows(list_, "2024-01-01 00:00:00", 5).empty());

    EventList daily;
    load(daily, {R"("D" All 12:00 a)"});
    ASSERT_EQ(rows(daily, "2024-01-01 00:00:00", 1).size(), 1u);
    // This walk was stopped by its count while the daily event could still run, and even so no
    // event stays scheduled.
    EXPECT_EQ(daily.scheduledEvent(), nullptr);
}

// The walk drives the list's own search: what the search held before must
// not leak into the runs, and the events must come back unchanged.
TEST_F(CheckSchedule, EachWalkStartsAfreshAndLeavesTheEventsAsTheyWere) {
    load(list_, {R"("A" All 18:00 a)", R"("B" Mon 09:00 b)"});
    const Rows expected = rows(list_, "2024-01-05 08:00:00", 3);
    ASSERT_EQ(expected.size(), 3u);
    // A position in 2031 that leaked into the walk would show as runs seven years too late. The
    // check below makes sure that the list really holds one beforehand.
    list_.positionCursor(localTime("2031-06-01 12:00:00"));
    ASSERT_NE(list_.scheduledEvent(), nullptr);
    EXPECT_EQ(rows(list_, "2024-01-05 08:00:00", 3), expected);
    EXPECT_EQ(list_.scheduledEvent(), nullptr);
    EXPECT_FALSE(list_.reachedLastDate());
    EXPECT_EQ(rows(list_, "2024-01-05 08:00:00", 3), expected);
    const Event* first = list_.head();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "A");
    EXPECT_EQ(first->timeOfDay, 18 * 60);
    ASSERT_NE(first->next, nullptr);
    EXPECT_STREQ(first->next->name, "B");
    EXPECT_EQ(first->next->next, nullptr);
}

TEST_F(CheckSchedule, CountLimitsTheRunsAndTheClockIsGivenBack) {
    load(list_, {R"("D" All 12:00 a)"});
    EXPECT_EQ(nextRuns(list_, localTime("2024-01-01 00:00:00"), 3).size(), 3u);
    // With a count of 0 no walk is started at all.
    EXPECT_TRUE(nextRuns(list_, localTime("2024-01-01 00:00:00"), 0).empty());
    std::time_t before = std::time(nullptr);
    // The walks above simulate January 2024. Had that time stayed behind in currentTime(), it
    // would lie before the real time taken here.
    EXPECT_GE(currentTime(), before);
}

// The runs from a start, in the scheduler's order: a late run names its due
// time. In Berlin the clock jumps from 02:00 to 03:00 on 31 March 2024 and
// back from 03:00 to 02:00 on 27 October 2024.
TEST(CheckScheduleRuns, InTheSchedulersOrder) {
    // `lines` are in file order, which gives the numbers after #, and `what` names the case when
    // it fails.
    struct Case {
        const char* what;
        const char* zone;
        std::vector<const char*> lines;
        const char* from;
        std::uint32_t count;
        Rows runs;
    };
    // In the first case the clock starts at 08:00 and A moves it to 18:00. B stands below A and is
    // due at 09:00, already past, so the clock stays and B runs at 18:00, marked late. In the leap
    // day case 2100 is passed over, so eight years lie between the runs. JST-9 is nine hours ahead
    // of UTC, which puts that start at -32400 seconds, a negative time that must not be taken for
    // an error or for no start.
    const Case cases[] = {
        {"a later listed event with an earlier time runs late, behind the first",
         "UTC0",
         {R"("A" All 18:00 a)", R"("B" All 09:00 b)"},
         "2024-01-05 08:00:00",
         4,
         {R"(2024-01-05 Fri 18:00 +0000  #1  "A")",
          R"(2024-01-05 Fri 18:00 +0000  #2  "B"  late, due 09:00)",
          R"(2024-01-06 Sat 18:00 +0000  #1  "A")",
          R"(2024-01-06 Sat 18:00 +0000  #2  "B"  late, due 09:00)"}},
        {"an earlier listed event already past is skipped at the start",
         "UTC0",
         {R"("B" All 09:00 b)", R"("A" All 18:00 a)"},
         "2024-01-05 10:00:00",
         3,
         {R"(2024-01-05 Fri 18:00 +0000  #2  "A")", R"(2024-01-06 Sat 09:00 +0000  #1  "B")",
          R"(2024-01-06 Sat 18:00 +0000  #2  "A")"}},
        {"ties run in file order",
         "UTC0",
         {R"("One" Fri 18:00 a)", R"("Two" Fri 18:00 b)"},
         "2024-01-05 17:59:59",
         2,
         {R"(2024-01-05 Fri 18:00 +0000  #1  "One")", R"(2024-01-05 Fri 18:00 +0000  #2  "Two")"}},
        {"started at the very second of their moment, both are past",
         "UTC0",
         {R"("One" Fri 18:00 a)", R"("Two" Fri 18:00 b)"},
         "2024-01-05 18:00:00",
         1,
         {R"(2024-01-12 Fri 18:00 +0000  #1  "One")"}},
        {"the leap day skips the century year that is no leap year",
         "UTC0",
         {R"("Leap" 29-Feb 12:00 a)"},
         "2096-01-01 00:00:00",
         2,
         {R"(2096-02-29 Wed 12:00 +0000  #1  "Leap")",
          R"(2104-02-29 Fri 12:00 +0000  #1  "Leap")"}},
        {"a start before 1970 waits for the moments after it",
         "JST-9",
         {R"("Ten" All 10:00 a)", R"("Eight" All 08:00 b)"},
         "1970-01-01 00:00:00",
         3,
         {R"(1970-01-01 Thu 10:00 +0900  #1  "Ten")",
          R"(1970-01-01 Thu 10:00 +0900  #2  "Eight"  late, due 08:00)",
          R"(1970-01-02 Fri 10:00 +0900  #1  "Ten")"}},
        {"a skipped time runs at the end of the gap and holds nothing up",
         berlinZone(),
         {R"("Gap" All 02:30 a)", R"("After" All 03:10 b)"},
         "2024-03-30 12:00:00",
         4,
         {R"(2024-03-31 Sun 03:00 +0200  #1  "Gap")", R"(2024-03-31 Sun 03:10 +0200  #2  "After")",
          R"(2024-04-01 Mon 02:30 +0200  #1  "Gap")",
          R"(2024-04-01 Mon 03:10 +0200  #2  "After")"}},
        // "Then" stands behind "After": late, it runs in the first pass as well.
        {"a repeated time runs once, at its first instance",
         berlinZone(),
         {R"("Twice" All 02:30 a)", R"("After" 27-Oct 02:45 b)", R"("Then" 27-Oct 02:20 c)"},
         "2024-10-27 00:00:00",
         4,
         {R"(2024-10-27 Sun 02:30 +0200  #1  "Twice")",
          R"(2024-10-27 Sun 02:45 +0200  #2  "After")",
          R"(2024-10-27 Sun 02:45 +0200  #3  "Then"  late, due 02:20)",
          R"(2024-10-28 Mon 02:30 +0100  #1  "Twice")"}},
    };
    for (const Case& c : cases) {
        // Set before the start time is read, and put back at the end of each round so that no case
        // runs in the zone of another.
        ScopedTimeZone zone(c.zone);
        // A new list for each case, because the numbers count from the head and events of an
        // earlier case would shift them.
        EventList list;
        load(list, c.lines);
        EXPECT_EQ(rows(list, c.from, c.count), c.runs) << c.what;
    }
}

}  // namespace
}  // namespace tempolet
