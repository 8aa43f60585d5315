/*
 * Checks the search of an event list: which event comes next, on which date, and when it is handed
 * out as due. A typical test parses event lines into a list, sets a fake clock, passes its time
 * in, and compares what was taken as "local time command" text. A list has to be positioned before
 * it gives an event; takeDueEvent and describeEvent do that themselves, while takeScheduledEvent
 * gives null until it has been done. Hand-written tables fix the calendar, clock-change and reload
 * rules. Random lists are then compared with a plain day-by-day model, and reloaded lists with
 * twins that were never reloaded.
 */
#include "schedule/event_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "schedule/event_parser.h"
#include "tests/support/fake_clock.h"

namespace tempolet {
namespace {

// Year, month and day are padded to a fixed width, so dates compare as plain text. The usual ten
// characters and the terminator fit in 16 bytes, and snprintf cuts off anything longer.
std::string dateText(const DateStamp& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

// The search is given the time; the clock installed here only keeps it, and
// the search must never read it.
class EventListTest : public ::testing::Test {
  protected:
    // Runs after each test of the fixture. The tests call now() on this clock all the time, so the
    // count must cover only reads made some other way than through now().
    void TearDown() override { EXPECT_EQ(clock_.reads(), 0) << "the search read the clock"; }

    // Appends the lines in the given order, which becomes the file order the search follows. A
    // second call adds to the same list. ASSERT_EQ leaves only this helper when a line does not
    // parse: the test body goes on with a shorter list.
    void load(std::initializer_list<const char*> lines) {
        for (const char* line : lines) {
            ASSERT_EQ(parseEventLine(list_, line), 0) << line;
        }
    }

    // Calls takeDueEvent the way the main loop does, every `step` seconds
    // from the clock's time until `until`, taking every event that is due. Gives one
    // "local time command" entry per event taken.
    std::vector<std::string> runUntil(const char* until, int step = 60) {
        const std::time_t end = localTime(until);
        std::vector<std::string> taken;
        for (;;) {
            // One call gives at most one event, so the inner loop repeats until null before the
            // clock moves. The entry carries the time of the take, not the event's own time, so a
            // late run shows as late.
            while (const char* command = list_.takeDueEvent(clock_.now())) {
                taken.push_back(localText(clock_.now()) + " " + command);
            }
            // The end is tested after the takes, so an event due exactly at `until` is still in
            // the result. If `step` does not divide the span, the last pass lies up to step - 1
            // seconds past `until`.
            if (clock_.now() >= end) {
                return taken;
            }
            clock_.advance(step);
        }
    }

    // The dates of the next `count` runs of `list`: each time the clock is set
    // to the moment of the search position and the event is taken.
    std::vector<std::string> nextDates(EventList& list, int count) {
        std::vector<std::string> dates;
        // Called for its side effect: it positions a list that has no position yet. The text it
        // returns is not needed.
        list.describeEvent(SELECT_SEARCH_POSITION, clock_.now());
        for (int i = 0; i < count && list.scheduledEvent() != nullptr; ++i) {
            // The date has to be copied before the take, since taking the event moves the search
            // on to the next pair of date and event.
            const DateStamp date = list.examinedDate();
            dates.push_back(dateText(date));
            clock_.set(toCalendarTimeAtMinute(date, list.scheduledEvent()->timeOfDay));
            // If nothing is due here the position has not moved, and further rounds would only add
            // the same date again, so the loop ends with a failure noted.
            if (list.takeDueEvent(clock_.now()) == nullptr) {
                ADD_FAILURE() << "not due at its moment " << localText(clock_.now());
                break;
            }
        }
        return dates;
    }

    // Declared first, so it is set up before the clock and the list and taken down after them.
    // Local times given as text are read in this zone.
    ScopedTimeZone zone_{berlinZone()};
    FakeClock clock_;
    EventList list_;
};

using Runs = std::vector<std::string>;

// Within one date the search goes down the file and does not sort by time. B's 09:00 passes while
// the position still stands at A, so at 18:00 a is taken and b follows at once, nine hours late.
TEST_F(EventListTest, FileOrderWinsOverTimeOfDay) {
    load({"\"A\" All 18:00 a", "\"B\" All 09:00 b"});
    clock_.set("2024-06-10 08:00:00");
    EXPECT_EQ(std::strncmp(list_.describeEvent(SELECT_SEARCH_POSITION, clock_.now()), "\"A\"", 3),
              0);
    EXPECT_EQ(runUntil("2024-06-12 08:00:00"),
              (Runs{"2024-06-10 18:00:00 a", "2024-06-10 18:00:00 b", "2024-06-11 18:00:00 a",
                    "2024-06-11 18:00:00 b"}));
    // After b the search moves on to the next date and its first event. A's 18:00 on the 12th lies
    // beyond the end at 08:00, so it is left standing as the position.
    EXPECT_STREQ(list_.scheduledEvent()->name, "A");
    EXPECT_EQ(dateText(list_.examinedDate()), "2024-06-12");
}

// At 10:00 B's 09:00 is already past, so positioning passes over it and the first run is A at
// 18:00. The first takeDueEvent inside runUntil does the positioning. From the 11th on both events
// run, in file order.
TEST_F(EventListTest, PositioningSkipsWhatIsPastToday) {
    load({"\"B\" All 09:00 b", "\"A\" All 18:00 a"});
    clock_.set("2024-06-10 10:00:00");
    EXPECT_EQ(runUntil("2024-06-12 08:00:00"),
              (Runs{"2024-06-10 18:00:00 a", "2024-06-11 09:00:00 b", "2024-06-11 18:00:00 a"}));
}

// Positioning and taking treat the same second differently. At 12:00:00 positioning counts noon as
// past and goes to the 11th. Positioned at 11:59:59, the search stands at noon today, and one
// second later that moment counts as due.
TEST_F(EventListTest, AMomentAtTheSecondOfPositioningIsPast) {
    load({"\"N\" All 12:00 noon"});
    clock_.set("2024-06-10 12:00:00");
    list_.describeEvent(SELECT_SEARCH_POSITION, clock_.now());
    EXPECT_EQ(dateText(list_.examinedDate()), "2024-06-11");

    // A second list is needed because list_ already has its position, and setting the clock back
    // would not make it search again.
    EventList early;
    ASSERT_EQ(parseEventLine(early, "\"N\" All 12:00 noon"), 0);
    clock_.set("2024-06-10 11:59:59");
    EXPECT_EQ(early.takeDueEvent(clock_.now()), nullptr);
    EXPECT_EQ(dateText(early.examinedDate()), "2024-06-10");
    clock_.advance(1);
    EXPECT_STREQ(early.takeDueEvent(clock_.now()), "noon");
}

// East of Greenwich, local midnight of 1970-01-01 comes before the epoch and
// the day's 10:00 after it: the moment still lies ahead.
TEST(EventListEpoch, AClockBefore1970IsNotDueForMomentsAfterIt) {
    // POSIX zone strings count hours west of Greenwich as positive, so "JST-9" is nine hours east.
    // Midnight of 1970-01-01 there is -32400 seconds and 10:00 is 3600.
    ScopedTimeZone zone("JST-9");
    FakeClock clock(localTime("1970-01-01 00:00:00"));
    // Makes sure the test really starts at a negative time. If such a time were compared as an
    // unsigned number it would look huge, and the 10:00 event would be handed out at once.
    ASSERT_LT(clock.now(), 0);
    EventList list;
    ASSERT_EQ(parseEventLine(list, "\"Ten\" All 10:00 a"), 0);
    list.positionCursor(clock.now());
    EXPECT_EQ(dateText(list.examinedDate()), "1970-01-01");
    EXPECT_EQ(list.takeDueEvent(clock.now()), nullptr);
    clock.set(localTime("1970-01-01 10:00:00"));
    EXPECT_STREQ(list.takeDueEvent(clock.now()), "a");
}

TEST_F(EventListTest, TakeScheduledEventTakesThePositionWithoutLookingAtTheClock) {
    // An empty list gives null, and so does a filled one below until positionCursor has run: this
    // method does not position by itself.
    EXPECT_EQ(list_.takeScheduledEvent(), nullptr);
    load({"\"A\" All 18:00 a", "\"B\" Mon 09:00 b"});
    EXPECT_EQ(list_.takeScheduledEvent(), nullptr);  // not positioned yet
    clock_.set("2024-06-10 08:00:00");
    list_.positionCursor(clock_.now());
    EXPECT_STREQ(list_.takeScheduledEvent(), "a");
    // Starts at 1 so that the 0 expected below proves the flags were written, even for an event
    // that has none.
    std::uint16_t flags = 1;
    EXPECT_STREQ(list_.takeScheduledEvent(&flags), "b");  // 09:00 lies behind 18:00
    EXPECT_EQ(flags, 0);
    // 10 June 2024 is a Monday, so both events ran on it. B was the last in the file, and the
    // search has gone on to A on Tuesday the 11th.
    EXPECT_EQ(dateText(list_.examinedDate()), "2024-06-11");
    EXPECT_STREQ(list_.scheduledEvent()->command, "a");
}

// Three events share one moment, yet a call hands out only one, so the caller can run its command
// before asking again. After z the position is x on the next day, and the fourth call gives null.
TEST_F(EventListTest, TiesRunOnePerCallInFileOrder) {
    load({"\"X\" All 10:00 x", "\"Y\" All 10:00 y", "\"Z\" All 10:00 z"});
    clock_.set("2024-06-10 09:59:00");
    EXPECT_EQ(list_.takeDueEvent(clock_.now()), nullptr);
    clock_.set("2024-06-10 10:00:00");
    // The odd start value shows that a take overwrites the flags even when the event has none.
    std::uint16_t flags = 99;
    EXPECT_STREQ(list_.takeDueEvent(clock_.now(), &flags), "x");
    EXPECT_EQ(flags, 0);
    EXPECT_STREQ(list_.takeDueEvent(clock_.now()), "y");
    EXPECT_STREQ(list_.takeDueEvent(clock_.now()), "z");
    EXPECT_EQ(list_.takeDueEvent(clock_.now()), nullptr);
}

// The position moves only by takes, so moments that pass while a command runs are not lost. With x
// taken at 10:00 and the clock jumping to 10:20, y's 10:10 is handed out late, and then nothing
// more is due that day.
TEST_F(EventListTest, EventsMissedDuringALongCommandRunLateOnePerCall) {
    load({"\"X\" All 10:00 x V", "\"Y\" All 10:10 y"});
    clock_.set("2024-06-10 09:30:00");
    EXPECT_EQ(runUntil("2024-06-10 10:00:00"), (Runs{"2024-06-10 10:00:00 x"}));
    clock_.set("2024-06-10 10:20:00");  // the command of x ran until now
    EXPECT_STREQ(list_.takeDueEvent(clock_.now()), "y");
    EXPECT_EQ(list_.takeDueEvent(clock_.now()), nullptr);

    // Two days later: every pair in between is due at once, in search order.
    clock_.set("2024-06-12 10:05:00");
    // The position stood at X on the 11th. By 10:05 on the 12th, X and Y of the 11th and X of the
    // 12th are due, three runs in all. Y's 10:10 on the 12th is still five minutes ahead and
    // becomes the new position.
    std::vector<std::string> late;
    std::uint16_t flags = 0;
    while (const char* command = list_.takeDueEvent(clock_.now(), &flags)) {
        late.push_back(std::string(command) + (flags ? "/V" : ""));
    }
    EXPECT_EQ(late, (Runs{"x/V", "y", "x/V"}));
    EXPECT_STREQ(list_.scheduledEvent()->name, "Y");
    EXPECT_EQ(dateText(list_.examinedDate()), "2024-06-12");
}

// Once positioned at noon on the 10th, the search keeps that place when the clock drops to the
// 9th. It does not search again from the earlier time, so the one run comes when the clock reaches
// noon on the 10th.
TEST_F(EventListTest, WhenTheClockGoesBackThePositionWaits) {
    load({"\"N\" All 12:00 noon"});
    clock_.set("2024-06-10 11:00:00");
    EXPECT_EQ(list_.takeDueEvent(clock_.now()), nullptr);
    clock_.set("2024-06-09 13:00:00");
    EXPECT_EQ(runUntil("2024-06-10 12:00:00"), (Runs{"2024-06-10 12:00:00 noon"}));
}

TEST_F(EventListTest, AnEmptyListGivesNothingAndIsNeverPositioned) {
    clock_.set("2024-06-10 11:00:00");
    EXPECT_EQ(list_.takeDueEvent(clock_.now()), nullptr);
    EXPECT_EQ(list_.describeEvent(SELECT_SEARCH_POSITION, clock_.now()), nullptr);
    EXPECT_EQ(list_.describeEvent(SELECT_FIRST, clock_.now()), nullptr);
    EXPECT_EQ(list_.stepCommand(SELECT_FIRST), nullptr);
    EXPECT_EQ(list_.scheduledEvent(), nullptr);
    // A year of 0 is the examined date of a list that has not been positioned yet.
    EXPECT_EQ(list_.examinedDate().year, 0) << "the empty list was positioned";
    EXPECT_EQ(clock_.reads(), 0);
}

// The listing keeps a place of its own. At 10:30 the search stands at "2", and stepping through
// one, two and three must not move it. Past the last event the listing stays at its end and gives
// null again instead of starting over.
TEST_F(EventListTest, StepCommandWalksFileOrderAndLeavesTheSearchAlone) {
    load({"\"1\" All 10:00 one", "\"2\" All 11:00 two V", "\"3\" All 12:00 three"});
    clock_.set("2024-06-10 10:30:00");
    list_.describeEvent(SELECT_SEARCH_POSITION, clock_.now());
    // The pointer is kept so that the check at the end compares the event itself and not just an
    // equal name.
    const Event* position = list_.scheduledEvent();
    std::uint16_t flags = 0;
    EXPECT_STREQ(list_.stepCommand(SELECT_FIRST, &flags), "one");
    EXPECT_EQ(flags, 0);
    EXPECT_STREQ(list_.stepCommand(SELECT_NEXT, &flags), "two");
    // The trailing V of the line comes out as this flag, while "one", which has no V, gave 0
    // through the same variable.
    EXPECT_EQ(flags, EVENT_VERBATIM);
    EXPECT_STREQ(list_.stepCommand(SELECT_NEXT), "three");
    EXPECT_EQ(list_.stepCommand(SELECT_NEXT), nullptr);
    EXPECT_EQ(list_.stepCommand(SELECT_NEXT), nullptr);
    EXPECT_EQ(list_.scheduledEvent(), position);
    EXPECT_EQ(dateText(list_.examinedDate()), "2024-06-10");
}

// advanceCursor makes a single step and tells whether it went on to another date: false from "1"
// to "2" on Monday, true from "2" to "1" on Tuesday.
TEST_F(EventListTest, AdvanceCursorStepsToTheNextEventThenTheNextDate) {
    load({"\"1\" All 10:00 one", "\"2\" Mon 11:00 two"});
    clock_.set("2024-06-10 09:00:00");  // a Monday
    list_.positionCursor(clock_.now());
    EXPECT_STREQ(list_.scheduledEvent()->name, "1");
    EXPECT_FALSE(list_.advanceCursor());
    EXPECT_STREQ(list_.scheduledEvent()->name, "2");
    EXPECT_TRUE(list_.advanceCursor()) << "past the last event comes the next date";
    EXPECT_STREQ(list_.scheduledEvent()->name, "1");
    EXPECT_EQ(dateText(list_.examinedDate()), "2024-06-11");
    // The weekday has to follow when the date steps on: Tuesday is 2.
    EXPECT_EQ(list_.examinedDate().weekday, 2);
    EXPECT_FALSE(list_.advanceCursor());
    // The position is now "2", a Monday rule, on Tuesday the 11th. Finding a pair that matches is
    // left to the caller of the step.
    EXPECT_FALSE(list_.matchesDate()) << "a step alone does not look for a match";
}

// Each row: a rule, the time the search starts and the dates of the next runs.
TEST_F(EventListTest, DatesThatRulesMatch) {
    struct Case {
        const char* rule;
        const char* start;
        Runs dates;
    };
    // Week 5 means the last seven days of a month: "Fri,5" gives 26 January 2024, only the fourth
    // Friday, because it lies in the 25th to the 31st. Days and weekdays are alternatives, so
    // "15|Mon" also gives Thursday 15 February, while a month limits both of them. Dates a month
    // lacks are passed over: "31-Apr|Dec" runs only in December. "29-Feb" goes from 2096 to 2104,
    // as 2100 is no leap year.
    const Case cases[] = {
        {"Fri,5",
         "2024-01-01 00:00:00",
         {"2024-01-26", "2024-02-23", "2024-03-29", "2024-04-26", "2024-05-31"}},
        {"Fri,5", "2023-02-01 00:00:00", {"2023-02-24", "2023-03-31"}},
        {"Mon,1", "2024-01-01 00:00:00", {"2024-01-01", "2024-02-05", "2024-03-04", "2024-04-01"}},
        {"Mon,2|4", "2024-01-01 00:00:00", {"2024-01-08", "2024-01-22", "2024-02-12"}},
        {"15|Mon",
         "2024-01-10 00:00:00",
         {"2024-01-15", "2024-01-22", "2024-01-29", "2024-02-05", "2024-02-12", "2024-02-15",
          "2024-02-19"}},
        {"1|Mon-Jan",
         "2023-12-20 00:00:00",
         {"2024-01-01", "2024-01-08", "2024-01-15", "2024-01-22", "2024-01-29", "2025-01-01",
          "2025-01-06"}},
        {"31",
         "2024-01-01 00:00:00",
         {"2024-01-31", "2024-03-31", "2024-05-31", "2024-07-31", "2024-08-31", "2024-10-31",
          "2024-12-31", "2025-01-31"}},
        {"29-Feb", "2023-01-01 00:00:00", {"2024-02-29", "2028-02-29"}},
        {"29-Feb", "2096-02-28 00:00:00", {"2096-02-29", "2104-02-29", "2108-02-29"}},
        {"29-Feb", "2096-03-01 00:00:00", {"2104-02-29"}},
        {"31-Apr|Dec", "2024-01-01 00:00:00", {"2024-12-31", "2025-12-31"}},
        {"WeekEnd,5-Feb",
         "2023-01-01 00:00:00",
         {"2023-02-25", "2023-02-26", "2024-02-24", "2024-02-25"}},
        // 2000 is a leap year by the 400-year rule: its last seven days of
        // February are the 23rd to the 29th, a Tuesday.
        {"Tue,5-Feb", "2000-02-01 00:00:00", {"2000-02-29"}},
    };
    for (const Case& c : cases) {
        // The clock is set anew for each row, often to an earlier time, and a position kept from
        // the row before would not follow it. So each row gets its own list.
        EventList list;
        const std::string line = std::string("\"r\" ") + c.rule + " 10:00 cmd";
        ASSERT_EQ(parseEventLine(list, line.c_str()), 0) << c.rule;
        clock_.set(c.start);
        // The row's length is the number of runs asked for. If the search ends early the result is
        // shorter and the comparison fails. Starts at midnight let the first day itself count, as
        // in "Mon,1" from 1 January 2024.
        EXPECT_EQ(nextDates(list, static_cast<int>(c.dates.size())), c.dates) << c.rule;
    }
}

// Days 1-7 are week 1, 8-14 week 2, and so on: each row is a weekday of
// October 2024 on either side of a turn of the week (the 7th is a Monday, the
// 8th a Tuesday).
TEST_F(EventListTest, TheWeekOfADayTurnsAfterEachSeventhDay) {
    struct Case {
        const char* rule;
        const char* date;
    };
    // Week 5 can overlap week 4. In October it covers the 25th to the 31st, so Monday the 28th,
    // matched here by week 4, lies in both. Tuesday the 29th is past the fourth week and matches
    // as week 5.
    const Case cases[] = {
        {"Tue,1", "2024-10-01"}, {"Mon,1", "2024-10-07"}, {"Tue,2", "2024-10-08"},
        {"Mon,2", "2024-10-14"}, {"Tue,3", "2024-10-15"}, {"Mon,3", "2024-10-21"},
        {"Tue,4", "2024-10-22"}, {"Mon,4", "2024-10-28"}, {"Tue,5", "2024-10-29"},
    };
    for (const Case& c : cases) {
        EventList list;
        const std::string line = std::string("\"r\" ") + c.rule + " 10:00 cmd";
        ASSERT_EQ(parseEventLine(list, line.c_str()), 0) << c.rule;
        // Starting at midnight on the 1st keeps that day's 10:00 ahead, which the row "Tue,1"
        // needs.
        clock_.set("2024-10-01 00:00:00");
        EXPECT_EQ(nextDates(list, 1), Runs{c.date}) << c.rule;
    }
}

TEST_F(EventListTest, ListsThatCanNeverMatchReportNothingAtOnce) {
    // The first and last rules select no day and no weekday, so a week or month alone has nothing
    // to narrow. The other two name days that none of their months has.
    const char* rules[] = {"|,1", "31-Apr|Jun", "30|31-Feb", "|-Jan"};
    for (const char* rule : rules) {
        EventList list;
        const std::string line = std::string("\"never\" ") + rule + " 10:00 cmd";
        ASSERT_EQ(parseEventLine(list, line.c_str()), 0) << rule;
        // A second hopeless event, so that the answer has to hold for the list as a whole and not
        // just for its first event.
        ASSERT_EQ(parseEventLine(list, "\"never\" 31-Nov 10:00 cmd"), 0);
        clock_.set("2024-06-10 08:00:00");
        EXPECT_EQ(list.describeEvent(SELECT_SEARCH_POSITION, clock_.now()), nullptr) << rule;
        EXPECT_EQ(list.scheduledEvent(), nullptr) << rule;
        // A scan would have stepped the examined date on to its limit.
        EXPECT_EQ(dateText(list.examinedDate()), "2024-06-10") << "positioning went past today";
        // Passes 400 days apart must neither find an event nor move the examined date. That the
        // list cannot match is kept from the first positioning and not worked out again.
        for (int pass = 0; pass < 3; ++pass) {
            clock_.advance(86400 * 400);
            EXPECT_EQ(list.takeDueEvent(clock_.now()), nullptr) << rule;
            EXPECT_EQ(list.describeEvent(SELECT_SEARCH_POSITION, clock_.now()), nullptr) << rule;
        }
        EXPECT_EQ(dateText(list.examinedDate()), "2024-06-10")
            << "passes after positioning positioned again";
        EXPECT_NE(list.describeEvent(SELECT_FIRST, clock_.now()), nullptr)
            << "the listing still shows the events";
    }
}

// The hopeless event comes first in the file, so the search meets it on every date. It has to step
// past it instead of waiting for its 09:00, or the daily event behind it would never be reached.
TEST_F(EventListTest, AnEventThatCanNeverMatchDoesNotHoldUpTheOthers) {
    load({"\"never\" |,1 09:00 never", "\"daily\" All 10:00 daily"});
    clock_.set("2024-06-10 08:00:00");
    EXPECT_EQ(runUntil("2024-06-11 12:00:00"),
              (Runs{"2024-06-10 10:00:00 daily", "2024-06-11 10:00:00 daily"}));
}

TEST_F(EventListTest, AppendingToAListThatCouldNotMatchPositionsAgain) {
    load({"\"never\" |,1 09:00 never"});
    clock_.set("2024-06-10 08:00:00");
    EXPECT_EQ(list_.takeDueEvent(clock_.now()), nullptr);
    EXPECT_EQ(list_.scheduledEvent(), nullptr);
    // Append has to undo the state "nothing can match". The next take then positions at the
    // clock's time, still 08:00, so the new event runs at 10:00 the same day.
    load({"\"daily\" All 10:00 daily"});
    EXPECT_EQ(runUntil("2024-06-10 10:00:00"), (Runs{"2024-06-10 10:00:00 daily"}));
}

TEST(EventCanEverMatch, FollowsTheCalendar) {
    struct Case {
        const char* rule;
        bool expected;
    };
    // A rule fails only if no year can give it a date. "29-Feb" holds because of leap years, and
    // "31-Apr|Jul" because one month with a 31st is enough. "31|Mon-Feb" holds through its
    // Mondays, although February has no 31st. "|-Jan" fails because a month without any day or
    // weekday selects nothing.
    const Case cases[] = {
        {"All", true},         {"1", true},           {"Mon-Feb", true},    {"Fri,5-Feb", true},
        {"Sun,5", true},       {"29-Feb", true},      {"30-Feb", false},    {"31-Feb", false},
        {"30-Apr", true},      {"31-Apr|Jun", false}, {"31-Apr|Jul", true}, {"30|31-Feb", false},
        {"31-Sep|Nov", false}, {"|,1", false},        {"|-Jan", false},     {"|", false},
        {"31|Mon-Feb", true},
    };
    for (const Case& c : cases) {
        EventList list;
        const std::string line = std::string("\"r\" ") + c.rule + " 10:00 cmd";
        ASSERT_EQ(parseEventLine(list, line.c_str()), 0) << c.rule;
        EXPECT_EQ(eventCanEverMatch(*list.head()), c.expected) << c.rule;
    }
}

// Steps the clock a minute at a time through a daylight-saving day and the
// day after: the event runs once on each, never twice and never not at all.
TEST(EventListDaylightSaving, AnEventRunsOnceOnEveryTransitionDay) {
    struct Case {
        const char* (*zone)();
        const char* day;
        const char* time;
    };
    const Case cases[] = {
        {berlinZone, "2024-03-31", "02:30"},  {berlinZone, "2024-03-31", "01:30"},
        {berlinZone, "2024-10-27", "02:30"},  {berlinZone, "2024-10-27", "01:30"},
        {newYorkZone, "2024-03-10", "02:30"}, {newYorkZone, "2024-03-10", "01:30"},
        {newYorkZone, "2024-11-03", "01:30"}, {newYorkZone, "2024-11-03", "02:30"},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone());
        // Twelve hours before midnight is noon of the day before, when that day's run is already
        // past. The 48 hours end near noon of the day after, at 13:00 for Berlin in March and
        // 11:00 in October, so exactly two runs fit in between.
        FakeClock clock(localTime((std::string(c.day) + " 00:00:00").c_str()) - 12 * 3600);
        const std::time_t end = clock.now() + 48 * 3600;
        EventList list;
        const std::string line = std::string("\"dst\" All ") + c.time + " cmd";
        ASSERT_EQ(parseEventLine(list, line.c_str()), 0);
        std::vector<std::string> runs;
        for (; clock.now() <= end; clock.advance(60)) {
            while (list.takeDueEvent(clock.now()) != nullptr) {
                runs.push_back(localText(clock.now()));
            }
        }
        const std::string where = std::string(c.zone()) + " " + c.day + " " + c.time;
        // Both counts matter: one run would mean a time was lost in the skipped hour, three that
        // it ran twice in the repeated one. Stopping here also keeps runs[0] and runs[1] in range.
        ASSERT_EQ(runs.size(), 2u) << where;
        // Only the date is checked on the day of the change, since a skipped time runs later than
        // it says: 02:30 in Berlin on 31 March comes at 03:00. The next day must match to the
        // minute.
        EXPECT_EQ(runs[0].substr(0, 10), c.day) << where << ": ran at " << runs[0];
        EXPECT_EQ(runs[1].substr(11, 5), c.time) << where << ": next day at " << runs[1];
    }
}

// Started (or reloaded) in the night of a clock change, events run once each,
// never before the wall time they name, and a time the clock skips holds up
// no event behind it for longer than the gap itself.
TEST(EventListClockChanges, RunsAroundAChangeAreTakenOnceAndNeverEarly) {
    struct Case {
        // Starts, ends and runs are given in UTC because a local time in a repeated hour would
        // name two moments.
        const char* zone;
        const char* start;  // UTC, on a whole minute
        std::vector<const char*> lines;
        const char* until;              // UTC
        std::vector<std::string> runs;  // "UTC command"
    };
    // Chatham moves from 02:45 to 03:45 at 14:00 UTC, so the skipped 03:15 comes right then and
    // 03:50 five minutes later, on time. In New York 01:30 comes at 05:30 UTC and again at 06:30,
    // and only the first one runs. Santiago skips from midnight to 01:00, so 00:30 is taken at
    // 04:00 UTC.
    const Case cases[] = {
        // Started at 00:45 GMT, the 01:30 that the clock skips comes at 02:00 IST.
        {"Europe/Dublin",
         "2021-03-28 00:45:00",
         {R"("E" 28-Mar 01:30 e)"},
         "2021-03-28 04:00:00",
         {"2021-03-28 01:00:00 e"}},
        // 02:30 comes at 03:00 CEST and 03:10 runs on time.
        {"Europe/Berlin",
         "2024-03-31 00:00:00",
         {R"("A" 31-Mar 02:30 a)", R"("B" 31-Mar 03:10 b)"},
         "2024-03-31 04:00:00",
         {"2024-03-31 01:00:00 a", "2024-03-31 01:10:00 b"}},
        // 01:30 runs in the first pass of the repeated hour only...
        {"Europe/London",
         "2021-10-31 00:29:00",
         {R"("E" 31-Oct 01:30 e)"},
         "2021-10-31 04:00:00",
         {"2021-10-31 00:30:00 e"}},
        // ...and a start during the second pass sees it as past.
        {"Europe/London",
         "2021-10-31 01:10:00",
         {R"("E" 31-Oct 01:30 e)"},
         "2021-10-31 04:00:00",
         {}},
        {"America/New_York",
         "2021-11-07 05:00:00",
         {R"("N" 7-Nov 01:30 n)"},
         "2021-11-07 09:00:00",
         {"2021-11-07 05:30:00 n"}},
        {"Pacific/Chatham",
         "2021-09-25 13:00:00",
         {R"("Q" 26-Sep 03:15 q)", R"("R" 26-Sep 03:50 r)"},
         "2021-09-25 16:00:00",
         {"2021-09-25 14:00:00 q", "2021-09-25 14:05:00 r"}},
        {"America/Santiago",
         "2021-09-05 03:00:00",
         {R"("S" 5-Sep 00:30 s)", R"("T" 5-Sep 01:10 t)"},
         "2021-09-05 06:00:00",
         {"2021-09-05 04:00:00 s", "2021-09-05 04:10:00 t"}},
        // A date the zone skipped whole still runs its events, at the end of the gap.
        {"Pacific/Apia",
         "2011-12-30 09:00:00",
         {R"("W" 30-Dec 12:00 w)", R"("X" 31-Dec 00:05 x)"},
         "2011-12-30 12:00:00",
         {"2011-12-30 10:00:00 w", "2011-12-30 10:05:00 x"}},
    };
    for (const Case& c : cases) {
        // These rows need the zone's real history. A C library may read an unknown zone name as
        // UTC, which would make the expected times wrong, so the row is passed over with a note.
        if (!zoneInstalled(c.zone)) {
            std::printf("skipped: no zone data for %s\n", c.zone);
            continue;
        }
        ScopedTimeZone zone(c.zone);
        FakeClock clock(utcTime(c.start));
        EventList list;
        for (const char* line : c.lines) {
            ASSERT_EQ(parseEventLine(list, line), 0) << line;
        }
        std::vector<std::string> runs;
        // The step is one minute from a start on a whole minute, so takes fall on full minutes and
        // can be compared as text. The end is included.
        for (const std::time_t end = utcTime(c.until); clock.now() <= end; clock.advance(60)) {
            while (const char* command = list.takeDueEvent(clock.now())) {
                runs.push_back(utcText(clock.now()) + " " + command);
            }
        }
        EXPECT_EQ(runs, c.runs) << c.zone << " from " << c.start;
    }
}

// The search as first written: one date after another, every event on each.
// What the list answers must be this, however it gets there.
class DayByDaySearch {
  public:
    // Holds pointers to the list's own events and copies nothing, so the list must outlive the
    // model and keep its events. A vector lets the walk go by index.
    explicit DayByDaySearch(const EventList& list) {
        for (const Event* event = list.head(); event != nullptr; event = event->next) {
            events_.push_back(event);
        }
    }
    // Has to come before event() and take(). With no events, or none that can ever match, the
    // model is dropped at once, which also keeps events_[cursor_] from being read on an empty
    // list.
    void position(std::time_t now) {
        date_ = localDateOf(now);
        cursor_ = 0;
        bool any = false;
        for (const Event* event : events_) {
            any = any || eventCanEverMatch(*event);
        }
        dropped_ = !any;
        // Passing the time makes the first search skip moments that are already past. The search
        // after a take passes null, so late runs are kept there.
        seek(&now);
    }
    void take() {
        advance();
        seek(nullptr);
    }
    const Event* event() const { return dropped_ ? nullptr : events_[cursor_]; }
    const DateStamp& date() const { return date_; }
    bool lastDate() const { return lastDate_; }

  private:
    // Returns true only when it has moved on to another date, which is what seek counts. On the
    // same date it just goes to the next event.
    bool advance() {
        if (++cursor_ < events_.size()) {
            return false;
        }
        // The day may run past the end of the month, such as 32 January; normalise turns that into
        // a real date. A nonzero result means there is no further date to hold, and the search
        // ends.
        ++date_.day;
        if (normalise(date_) != 0) {
            // cursor_ stays one past the last event here. That does no harm, as event() and seek()
            // test dropped_ before they use it as an index.
            dropped_ = lastDate_ = true;
            return false;
        }
        cursor_ = 0;
        return true;
    }
    // Moves on until an event matches its date and, if a time is given, lies after it. A moment
    // equal to that time counts as past, as in the list's own positioning. dropped_ has to be
    // tested first, because the cursor may be out of range.
    void seek(const std::time_t* skipDueAt) {
        int dates = 0;
        while (!dropped_ &&
               (!eventMatchesDate(*events_[cursor_], date_) ||
                (skipDueAt != nullptr &&
                 *skipDueAt >= toCalendarTimeAtMinute(date_, events_[cursor_]->timeOfDay)))) {
            // Only new dates count towards the limit, not steps between events of one date. The
            // count starts at zero for each search, and the search gives up on the first date
            // beyond kMaxDatesScanned.
            if (advance() && ++dates > EventList::kMaxDatesScanned) {
                dropped_ = true;
            }
        }
    }

    std::vector<const Event*> events_;
    DateStamp date_{};
    std::size_t cursor_ = 0;
    bool dropped_ = false;
    bool lastDate_ = false;
};

// The weekday is part of the text, so a date that is right but carries a stale weekday still shows
// up as a difference.
std::string positionText(const Event* event, const DateStamp& date) {
    return (event != nullptr ? std::string(event->name) : "none") + " " + dateText(date) + " " +
           std::to_string(date.weekday);
}

// Random lists of rules common and rare (masks as no parser makes them too),
// from random starts, also in the last years a date can hold: every run, in
// its order, and where the search stops, are the day-by-day walk's.
TEST(EventListLeaps, FindTheRunsOfAWalkDayByDay) {
    const char* rules[] = {
        "All",    "29-Feb",    "Tue,5-Feb",        "31-Feb|Apr", "Fri,5",
        "Mon,1",  "31",        "WeekEnd",          "1|15",       "Sun|3,1|5-Mar|Dec",
        "30-Feb", "Sat,5-Feb", "29|Mon,2-Feb|Aug", "|,1",        "Week-Jan|Jul"};
    // The fixed seed gives the same numbers on every run, so the zone and round named in a failure
    // can be reached again.
    std::mt19937 random(4383);
    // One zone without clock changes and one with them.
    for (const char* zone : {"UTC0", berlinZone()}) {
        ScopedTimeZone scoped(zone);
        for (int round = 0; round < 150; ++round) {
            EventList list;
            const int count = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < count; ++i) {
                auto event = std::make_unique<Event>();
                // About a third of the events come from a rule that goes through the parser. The
                // others get their masks set directly.
                if (random() % 3 == 0) {
                    ASSERT_EQ(
                        parseEventLine(list,
                                       ("\"r\" " + std::string(rules[random() % std::size(rules)]) +
                                        " 10:00 c")
                                           .c_str()),
                        0);
                    continue;
                }
                // Bits are drawn over the full width of a mask, so some stand for nothing: eight
                // weekday bits for seven weekdays, sixteen month bits for twelve months. Masks of
                // zero come up often too. Search and model must treat these odd masks alike.
                event->dayMask = random() % 2   ? 1u << (random() % 32)
                                 : random() % 4 ? 0
                                                : 0x80008002u;
                event->weekdayMask =
                    static_cast<std::uint8_t>(random() % 2 ? 1u << (random() % 8) : 0);
                event->weekMask =
                    static_cast<std::uint8_t>(random() % 3 ? 0 : 1u << (random() % 8));
                event->monthMask =
                    static_cast<std::uint16_t>(random() % 2 ? 0 : 1u << (random() % 16));
                // Minutes since midnight, 0 to 1439.
                event->timeOfDay = static_cast<std::uint16_t>(random() % 1440);
                // Numbered names let positionText tell these events apart; those from parsed rules
                // all share the name "r".
                std::snprintf(event->name, sizeof event->name, "e%d", i);
                std::snprintf(event->command, sizeof event->command, "c%d", i);
                list.append(std::move(event));
            }
            // Every tenth round starts in the last year a date can hold, so the search runs into
            // its end. The others start between 3650 days before 1970 and 56349 days after, a span
            // that includes 2100, which has no 29 February.
            const bool nearTheEnd = round % 10 == 0;
            const std::int64_t day = nearTheEnd
                                         ? dayOfReading(wallClockOf(kLastYear, 1, 1, 0)) +
                                               static_cast<std::int64_t>(random() % 365)
                                         : static_cast<std::int64_t>(random() % 60000) - 3650;
            const std::time_t start =
                static_cast<std::time_t>(day * kSecondsPerDay + random() % 86400);
            DayByDaySearch model(list);
            model.position(start);
            list.positionCursor(start);
            for (int run = 0; run < 40; ++run) {
                // Compared before each take, so the first round checks the positioning itself and
                // a failure names the run at which the two parted.
                ASSERT_EQ(positionText(list.scheduledEvent(), list.examinedDate()),
                          positionText(model.event(), model.date()))
                    << zone << ", round " << round << ", run " << run;
                // Tells a search that ran out of dates from one that stopped for another reason,
                // since both give "none" as their event.
                ASSERT_EQ(list.reachedLastDate(), model.lastDate());
                if (model.event() == nullptr) {
                    break;
                }
                list.takeScheduledEvent();
                model.take();
            }
        }
    }
}

// Reloads on the fake clock: each list is loaded from lines, and a reload
// hands the old list's place to the new one. The search must read no clock.
class EventListReloadTest : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(clock_.reads(), 0) << "the search read the clock"; }

    static std::unique_ptr<EventList> listOf(const std::vector<const char*>& lines) {
        auto list = std::make_unique<EventList>();
        for (const char* line : lines) {
            // EXPECT and not ASSERT, because gtest's ASSERT macros can only leave functions that
            // return void.
            EXPECT_EQ(parseEventLine(*list, line), 0) << line;
        }
        return list;
    }

    // Takes every event due at the clock's time, as the passes of the main
    // loop do, one per pass.
    void takeAll(EventList& list, Runs& runs) {
        // Adds to `runs` without clearing it, so one story can gather the runs of several lists
        // across reloads.
        while (const char* command = list.takeDueEvent(clock_.now())) {
            runs.push_back(localText(clock_.now()) + " " + command);
        }
    }

    // Takes every due event at each half minute after the clock's time and
    // before `until`, then sets the clock to `until` (back, when it lies
    // before: a clock change).
    void runTo(EventList& list, const char* until, Runs& runs) {
        const std::time_t end = localTime(until);
        // Starts at the first half minute strictly after the clock's time: from 10:00:05 or from
        // 10:00:00 it is 10:00:30. `until` is left out, so that at the moment of a reload the new
        // list takes what is due and not the old one. If `until` lies before the clock, the loop
        // does nothing.
        for (std::time_t next = (clock_.now() / 30 + 1) * 30; next < end; next += 30) {
            clock_.set(next);
            takeAll(list, runs);
        }
        clock_.set(end);
    }

    // The list loaded anew at the clock's time, going on from `list`'s place.
    static std::unique_ptr<EventList> reload(const EventList& list,
                                             const std::vector<const char*>& lines,
                                             std::time_t now) {
        // The place is taken from the old list before the new one exists, and the old list stays
        // unchanged. The new list needs its events loaded before continueSearch, which stands in
        // for positionCursor and has to find the old events among them.
        const SearchPlace place = list.place();
        auto fresh = listOf(lines);
        fresh->continueSearch(place, now);
        return fresh;
    }

    ScopedTimeZone zone_{berlinZone()};
    FakeClock clock_;
};

// One story per row: the list of `before` positioned at `start`; one take at
// each time of `takes`, the command of each running until the next time given
// (the last one's until the first reload); each reload at its time, the list
// running up to it; then the list runs to `until`. `runs` holds every event
// taken, from the first take on.
TEST_F(EventListReloadTest, AReloadGoesOnWhereTheSearchStood) {
    struct Reload {
        const char* at;
        std::vector<const char*> lines;
    };
    struct Case {
        const char* what;
        std::vector<const char*> before;
        const char* start;
        std::vector<const char*> takes;
        std::vector<Reload> reloads;
        const char* until;
        Runs runs;
    };
    // "hang" is just a command text; its long run is played by the clock jumping from the take to
    // the reload. Some rows pick single lines by index, such as hangAB[0] and hangAB[2] to leave
    // out A.
    const std::vector<const char*> hangAB = {R"("Hang" All 10:00 hang)", R"("A" All 10:00 a)",
                                             R"("B" All 10:00 b)"};
    const std::vector<const char*> ab = {R"("A" All 10:00 a)", R"("B" All 10:00 b)"};
    // C stands above A and B but is due a minute later. On the next day file order makes a and b
    // wait for it, so all three run at 10:01.
    const std::vector<const char*> cab = {R"("C" All 10:01 c)", R"("A" All 10:00 a)",
                                          R"("B" All 10:00 b)"};
    // Events the old list had keep the runs they are owed, and new ones count from the reload. In
    // the row two days behind, the position is A on the 10th, so a, hang, a, hang, a all run at
    // 10:30 on the 12th, while the new N at 10:15 waits. A line that is cut away keeps its late
    // run if it returns before its next moment. Back at 10:30 the next day, after its 10:00 has
    // come round again, it counts as new.
    const Case cases[] = {
        {"events due behind a job that hangs still run after it",
         hangAB,
         "2024-06-10 09:59:30",
         {"2024-06-10 10:00:00"},
         {{"2024-06-10 10:00:05", hangAB}},
         "2024-06-10 10:01:00",
         {"2024-06-10 10:00:00 hang", "2024-06-10 10:00:05 a", "2024-06-10 10:00:05 b"}},
        {"what ran does not run again; an event inserted above runs at its time",
         ab,
         "2024-06-10 09:59:30",
         {},
         {{"2024-06-10 10:00:30", cab}},
         "2024-06-11 10:01:30",
         {"2024-06-10 10:00:00 a", "2024-06-10 10:00:00 b", "2024-06-10 10:01:00 c",
          "2024-06-11 10:01:00 c", "2024-06-11 10:01:00 a", "2024-06-11 10:01:00 b"}},
        {"a second reload keeps what the first found passed",
         ab,
         "2024-06-10 09:59:30",
         {},
         {{"2024-06-10 10:00:30", cab}, {"2024-06-10 10:00:40", cab}},
         "2024-06-10 10:05:00",
         {"2024-06-10 10:00:00 a", "2024-06-10 10:00:00 b", "2024-06-10 10:01:00 c"}},
        {"a new event's time passed today waits for tomorrow, one ahead runs today",
         {R"("A" All 18:00 a)"},
         "2024-06-10 08:00:00",
         {},
         {{"2024-06-10 12:00:00",
           {R"("N" All 09:00 n)", R"("M" All 13:00 m)", R"("A" All 18:00 a)"}}},
         "2024-06-11 10:00:00",
         {"2024-06-10 13:00:00 m", "2024-06-10 18:00:00 a", "2024-06-11 09:00:00 n"}},
        {"a time moved ahead runs again today, one moved back waits",
         ab,
         "2024-06-10 09:59:30",
         {},
         {{"2024-06-10 11:00:00", {R"("A" All 12:00 a)", R"("B" All 09:00 b)"}}},
         "2024-06-11 12:30:00",
         {"2024-06-10 10:00:00 a", "2024-06-10 10:00:00 b", "2024-06-10 12:00:00 a",
          "2024-06-11 12:00:00 a", "2024-06-11 12:00:00 b"}},
        {"equal lines pair up in their order; a third one is new",
         {R"("X" All 10:00 x)", R"("X" All 10:00 x)"},
         "2024-06-10 09:59:30",
         {"2024-06-10 10:00:00"},
         {{"2024-06-10 10:00:30",
           {R"("X" All 10:00 x)", R"("X" All 10:00 x)", R"("X" All 10:00 x)"}}},
         "2024-06-10 10:05:00",
         {"2024-06-10 10:00:00 x", "2024-06-10 10:00:30 x"}},
        {"the event at the position removed: the one after it still runs",
         {R"("A" All 10:00 a)", R"("B" All 10:00 b)", R"("C" All 10:00 c)"},
         "2024-06-10 09:59:30",
         {"2024-06-10 10:00:00"},
         {{"2024-06-10 10:00:05", {R"("A" All 10:00 a)", R"("C" All 10:00 c)"}}},
         "2024-06-10 10:05:00",
         {"2024-06-10 10:00:00 a", "2024-06-10 10:00:05 c"}},
        {"a position two days behind: every pair since runs late, a new event's do not",
         {R"("H" All 10:00 hang)", R"("A" All 10:00 a)"},
         "2024-06-10 09:59:30",
         {"2024-06-10 10:00:00"},
         {{"2024-06-12 10:30:00",
           {R"("N" All 10:15 n)", R"("H" All 10:00 hang)", R"("A" All 10:00 a)"}}},
         "2024-06-12 10:31:00",
         {"2024-06-10 10:00:00 hang", "2024-06-12 10:30:00 a", "2024-06-12 10:30:00 hang",
          "2024-06-12 10:30:00 a", "2024-06-12 10:30:00 hang", "2024-06-12 10:30:00 a"}},
        {"a position ahead (the clock went back): the old event waits for it, a new one "
         "runs from now",
         {R"("A" All 10:00 a)"},
         "2024-06-12 09:59:30",
         {"2024-06-12 10:00:00"},
         {{"2024-06-10 12:00:00", {R"("A" All 10:00 a)", R"("N" All 13:00 n)"}}},
         "2024-06-13 10:30:00",
         {"2024-06-12 10:00:00 a", "2024-06-10 13:00:00 n", "2024-06-11 13:00:00 n",
          "2024-06-12 13:00:00 n", "2024-06-13 10:00:00 a"}},
        {"a line missing from one load and back in the next still runs late",
         hangAB,
         "2024-06-10 09:59:30",
         {"2024-06-10 10:00:00"},
         {{"2024-06-10 10:00:05", {hangAB[0], hangAB[2]}}, {"2024-06-10 10:00:10", hangAB}},
         "2024-06-10 10:05:00",
         {"2024-06-10 10:00:00 hang", "2024-06-10 10:00:05 b", "2024-06-10 10:00:10 a"}},
        {"a file read empty, then whole: what was due still runs late",
         hangAB,
         "2024-06-10 09:59:30",
         {"2024-06-10 10:00:00"},
         {{"2024-06-10 10:00:05", {}}, {"2024-06-10 10:00:10", hangAB}},
         "2024-06-10 10:05:00",
         {"2024-06-10 10:00:00 hang", "2024-06-10 10:00:10 a", "2024-06-10 10:00:10 b"}},
        {"a line back only after its next moment is new",
         hangAB,
         "2024-06-10 09:59:30",
         {"2024-06-10 10:00:00"},
         {{"2024-06-10 10:00:05", {hangAB[0], hangAB[2]}}, {"2024-06-11 10:30:00", hangAB}},
         "2024-06-11 10:35:00",
         {"2024-06-10 10:00:00 hang", "2024-06-10 10:00:05 b", "2024-06-11 10:00:00 hang",
          "2024-06-11 10:00:00 b"}},
        {"of equal lines, the one cut away with its run due keeps it",
         {R"("X" All 10:00 x)", R"("H" All 10:00 hang)", R"("X" All 10:00 x)"},
         "2024-06-10 09:59:30",
         {"2024-06-10 10:00:00", "2024-06-10 10:00:01"},
         {{"2024-06-10 10:00:05", {R"("X" All 10:00 x)", R"("H" All 10:00 hang)"}},
          {"2024-06-10 10:00:10",
           {R"("X" All 10:00 x)", R"("H" All 10:00 hang)", R"("X" All 10:00 x)"}}},
         "2024-06-10 10:05:00",
         {"2024-06-10 10:00:00 x", "2024-06-10 10:00:01 hang", "2024-06-10 10:00:10 x"}},
        {"a line changed under its name keeps no late run of its old form",
         hangAB,
         "2024-06-10 09:59:30",
         {"2024-06-10 10:00:00"},
         {{"2024-06-10 10:00:05", {hangAB[0], hangAB[2], R"("A" All 10:30 a)"}},
          {"2024-06-10 10:40:00", hangAB}},
         "2024-06-10 10:45:00",
         {"2024-06-10 10:00:00 hang", "2024-06-10 10:00:05 b", "2024-06-10 10:30:00 a"}},
        {"an old list without events: positioned as at a start",
         {},
         "2024-06-10 08:00:00",
         {},
         {{"2024-06-10 12:00:00", {R"("A" All 09:00 a)", R"("B" All 18:00 b)"}}},
         "2024-06-11 10:00:00",
         {"2024-06-10 18:00:00 b", "2024-06-11 09:00:00 a"}},
        {"an old list that nothing could match: positioned as at a start",
         {R"("A" |,1 09:00 a)"},
         "2024-06-10 08:00:00",
         {},
         {{"2024-06-10 12:00:00", {R"("A" All 09:00 a)", R"("B" All 18:00 b)"}}},
         "2024-06-11 10:00:00",
         {"2024-06-10 18:00:00 b", "2024-06-11 09:00:00 a"}},
    };
    for (const Case& c : cases) {
        auto list = listOf(c.before);
        clock_.set(c.start);
        list->positionCursor(clock_.now());
        Runs runs;
        for (const char* take : c.takes) {
            clock_.set(take);
            // A single take, not a loop: the command now runs, and whatever else is due waits
            // behind it until the first reload.
            if (const char* command = list->takeDueEvent(clock_.now())) {
                runs.push_back(localText(clock_.now()) + " " + command);
            }
        }
        // With takes given, the last command is still running at the first reload, so the clock
        // jumps there and nothing is taken on the way. From the second reload on, the list runs
        // normally up to each one.
        bool commandRuns = !c.takes.empty();
        for (const Reload& r : c.reloads) {
            if (commandRuns) {
                clock_.set(r.at);
                commandRuns = false;
            } else {
                runTo(*list, r.at, runs);
            }
            // The reload comes before the takes at the same second, so anything due right then
            // must come from the new list.
            list = reload(*list, r.lines, clock_.now());
            takeAll(*list, runs);
        }
        runTo(*list, c.until, runs);
        // runTo stops short of `until`, so the events due at that very second are taken here.
        takeAll(*list, runs);
        EXPECT_EQ(runs, c.runs) << c.what;
    }
}

// Random event lines with few rules, names and times, so that equal lines
// come up.
std::vector<std::string> randomLines(std::mt19937& random) {
    const char* rules[] = {"All", "29-Feb", "Fri,5", "Mon,1", "31", "WeekEnd", "1|15", "|,1"};
    std::vector<std::string> lines;
    const int count = 1 + static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "\"e%u\" %s %02u:%02u c%d",
                      static_cast<unsigned>(random() % 2), rules[random() % std::size(rules)],
                      static_cast<unsigned>(random() % 24),
                      static_cast<unsigned>(15 * (random() % 2)), i % 2);
        lines.push_back(line);
    }
    return lines;
}

// The pointers lead into the given strings, so `lines` must outlive the result and stay unchanged.
std::vector<const char*> textsOf(const std::vector<std::string>& lines) {
    std::vector<const char*> texts;
    for (const std::string& line : lines) {
        texts.push_back(line.c_str());
    }
    return texts;
}

// The search position as "INDEX DATE", or "none".
std::string positionOf(const EventList& list) {
    std::size_t index = 0;
    for (const Event* e = list.head(); e != nullptr && e != list.scheduledEvent(); e = e->next) {
        ++index;
    }
    return list.scheduledEvent() == nullptr
               ? std::string("none")
               : std::to_string(index) + " " + dateText(list.examinedDate());
}

// Takes from both lists, pair for pair, as long as `twin` has a position:
// `fresh` must stand where `twin` stands each time.
void expectSamePairs(EventList& fresh, EventList& twin, int round) {
    for (int run = 0; run < 12; ++run) {
        ASSERT_EQ(positionOf(fresh), positionOf(twin)) << "round " << round << ", run " << run;
        if (twin.scheduledEvent() == nullptr) {
            break;
        }
        fresh.takeScheduledEvent();
        twin.takeScheduledEvent();
    }
}

// Random lists reloaded with the same lines at random points of their runs:
// the search goes on exactly as the old one would have, pair for pair.
TEST_F(EventListReloadTest, TheSameLinesGoOnAsIfNoReloadHadBeen) {
    std::mt19937 random(27);
    for (int round = 0; round < 200; ++round) {
        const std::vector<std::string> lines = randomLines(random);
        const std::vector<const char*> texts = textsOf(lines);
        auto old = listOf(texts);
        // The twin is loaded and moved like the old list but never reloaded, so it shows where the
        // search would stand without the reload.
        auto twin = listOf(texts);
        const std::time_t start =
            localTime("2024-01-01 00:00:00") + static_cast<std::time_t>(random() % (400 * 86400));
        old->positionCursor(start);
        twin->positionCursor(start);
        for (int take = static_cast<int>(random() % 6); take > 0; --take) {
            old->takeScheduledEvent();
            twin->takeScheduledEvent();
        }
        // A reload at any moment: the old position may lie ahead or behind.
        const std::time_t now = start + static_cast<std::time_t>(random() % (3 * 86400));
        auto fresh = reload(*old, texts, now);
        expectSamePairs(*fresh, *twin, round);
    }
}

// A load that lacks some lines (a file read while it was rewritten, cut or
// empty) and, at the same moment, the next with all of them: the search goes
// on as if no reload had been. The runs are taken as they fall due, a few
// at a time, so that some wait late at the reload as behind a long command.
TEST_F(EventListReloadTest, ALoadThatLacksLinesAndOneThatBringsThemBackGoOnAsBefore) {
    std::mt19937 random(28);
    for (int round = 0; round < 300; ++round) {
        const std::vector<std::string> lines = randomLines(random);
        const std::vector<const char*> texts = textsOf(lines);
        std::vector<const char*> some;
        // Each line stays with an even chance, so the cut list may hold all lines, some or none,
        // always in the old order.
        for (const char* text : texts) {
            if (random() % 2 != 0) {
                some.push_back(text);
            }
        }
        auto old = listOf(texts);
        auto twin = listOf(texts);
        std::time_t now =
            localTime("2024-01-01 00:00:00") + static_cast<std::time_t>(random() % (400 * 86400));
        old->positionCursor(now);
        twin->positionCursor(now);
        // Up to five steps of less than twelve hours with at most two takes each. Taking only what
        // is due, and often less than that, leaves runs waiting at the reload.
        for (int step = static_cast<int>(random() % 6); step > 0; --step) {
            now += static_cast<std::time_t>(random() % (12 * 3600));
            for (int take = static_cast<int>(random() % 3); take > 0; --take) {
                old->takeDueEvent(now);
                twin->takeDueEvent(now);
            }
        }
        // Both reloads happen at the same `now`, so no moment passes while lines are missing. The
        // lines that come back must therefore be known as the old ones, with the runs they were
        // owed.
        auto cut = reload(*old, some, now);
        auto fresh = reload(*cut, texts, now);
        expectSamePairs(*fresh, *twin, round);
    }
}

class DescribeEventSelectors : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(clock_.reads(), 0) << "the search read the clock"; }
    const char* describe(int selector) { return list_.describeEvent(selector, clock_.now()); }

    ScopedTimeZone zone_{berlinZone()};
    // Its start is worked out from local time, so zone_ has to be declared above it. Half past ten
    // puts the tests' 10:00 event in the past for today.
    FakeClock clock_{localTime("2024-06-10 10:30:00")};
    EventList list_;
};

TEST_F(DescribeEventSelectors, EmptyListGivesNullAndDoesNotPosition) {
    // All the selectors, whichever way they choose an event, have to cope with a list that has
    // none.
    for (int selector : {0, 1, 2, 3}) {
        EXPECT_EQ(describe(selector), nullptr);
    }
    EXPECT_EQ(list_.examinedDate().year, 0) << "the empty list was positioned";
    EXPECT_EQ(clock_.reads(), 0);
}

TEST_F(DescribeEventSelectors, ListingNextAndAgain) {
    for (const char* line :
         {"\"one\" All 10:00 a", "\"two\" All 11:00 b", "\"three\" All 12:00 c"}) {
        ASSERT_EQ(parseEventLine(list_, line), 0);
    }
    // Selector 2 positions the search: 10:00 is past, so "two" is next.
    ASSERT_NE(describe(SELECT_SEARCH_POSITION), nullptr);
    // Compares only the quoted name, five characters with its quotes; the rest of the description
    // is not the point here.
    EXPECT_EQ(std::strncmp(describe(SELECT_SEARCH_POSITION), "\"two\"", 5), 0);
    EXPECT_EQ(std::strncmp(describe(7), "\"two\"", 5), 0);
    EXPECT_EQ(std::strncmp(describe(SELECT_FIRST), "\"one\"", 5), 0);
    EXPECT_EQ(std::strncmp(describe(SELECT_NEXT), "\"two\"", 5), 0);
    // A selector outside the known ones gives the event described last, and the listing does not
    // move: the next step still goes on to "three".
    EXPECT_EQ(std::strncmp(describe(-1), "\"two\"", 5), 0);
    EXPECT_EQ(std::strncmp(describe(SELECT_NEXT), "\"three\"", 7), 0);
    EXPECT_EQ(describe(SELECT_NEXT), nullptr);
    EXPECT_EQ(describe(SELECT_NEXT), nullptr);
    // The listing has run off its end, but the search position is separate from it and still
    // stands at "two".
    EXPECT_EQ(std::strncmp(describe(SELECT_SEARCH_POSITION), "\"two\"", 5), 0);
}

TEST_F(DescribeEventSelectors, AnySelectorPositionsFirst) {
    ASSERT_EQ(parseEventLine(list_, "\"one\" All 10:00 a"), 0);
    // Asking for the first event of the listing also positions a list that has no position yet. At
    // 10:30 the 10:00 of the 10th is past, so the examined date becomes the 11th.
    ASSERT_NE(describe(SELECT_FIRST), nullptr);
    ASSERT_NE(list_.scheduledEvent(), nullptr);
    EXPECT_EQ(list_.examinedDate().day, 11);
}

}  // namespace
}  // namespace tempolet
