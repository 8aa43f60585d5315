/*
 * Checks the rendered calendar text against literal output. Each test first pins the time zone, so
 * the results do not hang on the machine's own zone, then fills a list through the event parser,
 * or leaves it empty, and renders a month. The #N numbers expected in the day lines follow the
 * order in which the events were parsed.
 */
#include "check/check_calendar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "schedule/event_parser.h"
#include "tests/support/fake_clock.h"

namespace tempolet {
namespace {

TEST(CheckCalendar, MarksLastFridayWeekRuleAndDayNumbersWithTheirRuns) {
    ScopedTimeZone zone("UTC0");
    EventList list;
    ASSERT_EQ(parseEventLine(list, R"("Last" Fri,5 18:00 a)"), 0);
    // Either half of the rule is enough: the 15th matches by number and the 5th as the first
    // Monday, while the Mondays 12, 19 and 26 stay unmarked.
    ASSERT_EQ(parseEventLine(list, R"("Mid" 15|Mon,1 09:00 b)"), 0);
    ASSERT_EQ(parseEventLine(list, R"("Early" 23 07:00 c)"), 0);
    EXPECT_EQ(renderCalendar(list, 2024, 2),
              "       February 2024\n"
              " Mo  Tu  We  Th  Fr  Sa  Su\n"
              "              1   2   3   4\n"
              "  5*  6   7   8   9  10  11\n"
              " 12  13  14  15* 16  17  18\n"
              " 19  20  21  22  23* 24  25\n"
              " 26  27  28  29\n"
              "\n"
              "2024-02-05 Mon  #2 09:00\n"
              "2024-02-15 Thu  #2 09:00\n"
              // The 23rd is the last Friday: "Early" waits for "Last" above it.
              "2024-02-23 Fri  #1 18:00  #3 18:00 (late, due 07:00)\n");
    // The walk drives the list's own search and leaves it without a position.
    EXPECT_EQ(list.scheduledEvent(), nullptr);
}

// A time the clock skips runs at the end of the gap, and is shown so.
TEST(CheckCalendar, ARunIsShownAtTheTimeItHappens) {
    ScopedTimeZone zone(berlinZone());
    EventList list;
    ASSERT_EQ(parseEventLine(list, R"("Night" 31-Mar 02:30 a)"), 0);
    ASSERT_EQ(parseEventLine(list, R"("Dawn" 31-Mar 02:15 b)"), 0);
    const std::string text = renderCalendar(list, 2024, 3);
    // Both times fall in the hour skipped from 02:00 to 03:00. The line feed right after the
    // second run also proves that neither is shown as late.
    EXPECT_NE(text.find("\n2024-03-31 Sun  #1 03:00  #2 03:00\n"), std::string::npos) << text;
}

TEST(CheckCalendar, FirstWeekStartsUnderTheRightWeekday) {
    ScopedTimeZone zone("UTC0");
    EventList empty;
    struct Case {
        int year, month;
        const char* firstWeek;
        const char* lastWeek;
    } cases[] = {
        {2024, 1, "  1   2   3   4   5   6   7", " 29  30  31"},  // a Monday
        {2024, 9, "                          1", " 30"},          // a Sunday
        {2023, 2, "          1   2   3   4   5", " 27  28"},      // no leap day
    };
    for (const Case& c : cases) {
        std::string text = renderCalendar(empty, c.year, c.month);
        // Searching from the end of the heading makes the leading blanks of the first week count.
        EXPECT_NE(text.find(std::string("Su\n") + c.firstWeek + "\n"), std::string::npos) << text;
        // With no events nothing follows the grid, so its last week must be the very end of the
        // text.
        EXPECT_EQ(text.substr(text.size() - std::strlen(c.lastWeek) - 1),
                  std::string(c.lastWeek) + "\n")
            << text;
    }
}

TEST(CheckCalendar, MidnightOfTheFirstAndLastMinuteOfTheMonthCount) {
    ScopedTimeZone zone("UTC0");
    EventList list;
    // April has no 31st, so only the 1st and the 30th may appear. The rule also matches 1 May,
    // which must not leak in.
    ASSERT_EQ(parseEventLine(list, R"("Edge" 1|30|31 00:00 a)"), 0);
    ASSERT_EQ(parseEventLine(list, R"("End" 30 23:59 b)"), 0);
    std::string text = renderCalendar(list, 2024, 4);
    EXPECT_NE(text.find("\n2024-04-01 Mon  #1 00:00\n2024-04-30 Tue  #1 00:00  #2 23:59\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("2024-05"), std::string::npos) << text;
}

}  // namespace
}  // namespace tempolet
