/*
 * Pins the exact texts that the export puts into units: calendar values, quoted commands and unit
 * names. The calendar cases start from event lines as a user writes them, so they pass through
 * parseEventLine and exportRuleOf before onCalendarValues; the other two tests call their function
 * directly.
 */
#include "check/check_export_systemd.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "schedule/event_parser.h"

namespace tempolet {
namespace {

using Values = std::vector<std::string>;

// Wraps the rule in a whole event line, such as "e" Tue,1 07:05 x. The check on the parser's
// result matters because a refused line also gives no values and would look like a rule that never
// matches.
Values valuesOf(const char* dateRule, const char* time = "07:05") {
    EventList list;
    std::string line = std::string("\"e\" ") + dateRule + " " + time + " x";
    EXPECT_EQ(parseEventLine(list, line.c_str()), 0) << line;
    return list.head() != nullptr ? onCalendarValues(exportRuleOf(*list.head())) : Values{};
}

// Which dates these values match is proven against systemd itself by the
// end-to-end test; here the texts are pinned.
TEST(OnCalendar, EachPartOfARuleBecomesAValueOfItsOwn) {
    // Some rules come out simpler than they were written: all five weeks together become every
    // week, and 31-Feb|Mar loses February. An empty list is the right answer for a rule without a
    // possible date, such as 31-Apr|Jun.
    struct Case {
        const char* rule;
        Values values;
    } cases[] = {
        {"All", {"*-*-* 07:05:00"}},
        {"Week", {"Mon..Fri *-*-* 07:05:00"}},
        {"WeekEnd", {"Sat,Sun *-*-* 07:05:00"}},
        {"Sun|Mon|Tue", {"Mon,Tue,Sun *-*-* 07:05:00"}},
        {"1|2|3|15", {"*-*-01..03,15 07:05:00"}},
        {"15|Mon", {"*-*-15 07:05:00", "Mon *-*-* 07:05:00"}},
        {"Tue,1", {"Tue *-*-01..07 07:05:00"}},
        {"Tue,2|4", {"Tue *-*-08..14,22..28 07:05:00"}},
        {"Fri,5", {"Fri *-*~07/1 07:05:00"}},
        {"Fri,4|5", {"Fri *-*-22..28 07:05:00", "Fri *-*~07/1 07:05:00"}},
        {"Fri,1|2|3|4|5", {"Fri *-*-* 07:05:00"}},
        {"All,3-Jan|Feb|Mar|Dec", {"*-01..03,12-15..21 07:05:00"}},
        {"1|Sat-Jan|Jul", {"*-01,07-01 07:05:00", "Sat *-01,07-* 07:05:00"}},
        {"29-Feb", {"*-02-29 07:05:00"}},
        {"31-Feb|Mar", {"*-03-31 07:05:00"}},
        {"30|Mon-Feb", {"Mon *-02-* 07:05:00"}},
        {"Mon-", {"Mon *-*-* 07:05:00"}},
        {"31-Apr|Jun", {}},
        {"|,1", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(valuesOf(c.rule), c.values) << c.rule;
    }
    EXPECT_EQ(valuesOf("All", "0:00"), Values{"*-*-* 00:00:00"});
    EXPECT_EQ(valuesOf("All", "23:59"), Values{"*-*-* 23:59:00"});
}

// Single quotes and semicolons stay as they are, since inside double quotes they mean nothing to
// systemd. A complete UTF-8 sequence is kept, while the lone byte 0xE9 turns into the four
// characters \xe9.
TEST(ExecArgument, QuotesWhatSystemdWouldChange) {
    struct Case {
        std::string text, argument;
    } cases[] = {
        {"echo hi", "\"echo hi\""},
        {"", "\"\""},
        {"a \"b\" 'c'", "\"a \\\"b\\\" 'c'\""},
        {"back\\slash\\", "\"back\\\\slash\\\\\""},
        {"date +%F 100%", "\"date +%%F 100%%\""},
        {"echo $HOME ${USER} $$", "\"echo $$HOME $${USER} $$$$\""},
        {"a;b ; c", "\"a;b ; c\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"latin \xE9", "\"latin \\xe9\""},
        {"bell\x07", "\"bell\\x07\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(execArgument(c.text), c.argument) << c.text;
    }
}

TEST(UnitName, IsSafeAndTellsTheEventsOfAFileApart) {
    EXPECT_EQ(unitName("events.cfg", 1, "Backup"), "tempolet-events-1-backup");
    EXPECT_EQ(unitName("My Jobs.cfg", 12, "Say \"hi\" & bye!"), "tempolet-my-jobs-12-say-hi-bye");
    EXPECT_EQ(unitName("jobs", 3, ""), "tempolet-jobs-3");
    EXPECT_EQ(unitName(".cfg", 3, "--"), "tempolet-3");
    EXPECT_EQ(unitName("caf\xC3\xA9.cfg", 4, "\xC3\xA9t\xC3\xA9"), "tempolet-caf-4-t");
    // 9 characters for "tempolet-", 64 left of the 300, 1 for "-", 1 for the number and 2 for "-a"
    // make 77.
    EXPECT_EQ(unitName(std::string(300, 'x') + ".cfg", 1, "a").size(), 77u);
    // Names that read alike still differ by their numbers.
    std::map<std::string, std::set<std::uint32_t>> numbersOf;
    // The numbers go past 100 so that the digits of one can look like another number followed by a
    // name, as with 1 and "2" against 12 and "".
    for (std::uint32_t number = 1; number <= 123; ++number) {
        for (const char* name : {"2", "", "1-2", "1 2", "12", "3 x", "-"}) {
            // "1-2" and "1 2" give the same unit name for the same number, which is allowed; so
            // the numbers behind a name are collected, not the names counted.
            numbersOf[unitName("ev.cfg", number, name)].insert(number);
        }
    }
    for (const auto& [unit, numbers] : numbersOf) {
        EXPECT_EQ(numbers.size(), 1u) << unit;
    }
}

}  // namespace
}  // namespace tempolet
