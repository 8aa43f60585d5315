#include "schedule/event_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tempolet {
namespace {

struct Fields {
    std::string name;
    std::uint32_t dayMask;
    std::uint8_t weekdayMask;
    std::uint8_t weekMask;
    std::uint16_t monthMask;
    std::uint16_t timeOfDay;
    std::string command;
    std::uint16_t flags;
};

// Parses `line` into a fresh list and gives its one event, or nothing. Asking
// for the reason changes no result; a reason is given exactly on refusal.
std::vector<Fields> parse(const std::string& line) {
    EventList list;
    const int result = parseEventLine(list, line.c_str());
    EventList explained;
    std::string why;
    EXPECT_EQ(parseEventLine(explained, line.c_str(), &why), result) << line;
    EXPECT_EQ(why.empty(), result == 0) << line << ": " << why;
    EXPECT_EQ(explained.head() != nullptr, result == 0) << line;
    std::vector<Fields> events;
    for (const Event* e = list.head(); e != nullptr; e = e->next) {
        events.push_back({e->name, e->dayMask, e->weekdayMask, e->weekMask, e->monthMask,
                          e->timeOfDay, e->command, e->flags});
    }
    EXPECT_EQ(result == 0 ? 1u : 0u, events.size()) << line;
    return events;
}

void expectFields(const std::string& line, const Fields& expected) {
    const std::vector<Fields> events = parse(line);
    ASSERT_EQ(events.size(), 1u) << line << " was rejected";
    const Fields& got = events[0];
    EXPECT_EQ(got.name, expected.name) << line;
    EXPECT_EQ(got.dayMask, expected.dayMask) << line;
    EXPECT_EQ(got.weekdayMask, expected.weekdayMask) << line;
    EXPECT_EQ(got.weekMask, expected.weekMask) << line;
    EXPECT_EQ(got.monthMask, expected.monthMask) << line;
    EXPECT_EQ(got.timeOfDay, expected.timeOfDay) << line;
    EXPECT_EQ(got.command, expected.command) << line;
    EXPECT_EQ(got.flags, expected.flags) << line;
}

TEST(ParseEventLine, NightlyBackupExample) {
    expectFields("\"Nightly backup\" Week|1|15,2|5-Jan|Jul 23:30 \"backup.cmd full\" V",
                 {"Nightly backup", 0x8002, 0x7C, 0x24, 0x0082, 1410, "backup.cmd full", 1});
}

// Each row: a date rule and the masks it gives (day, weekday, week, month).
TEST(ParseEventLine, DateRules) {
    struct Case {
        const char* rule;
        std::uint32_t days;
        std::uint8_t weekdays;
        std::uint8_t weeks;
        std::uint16_t months;
    };
    const Case cases[] = {
        {"mon", 0, 0x04, 0, 0},
        {"MON", 0, 0x04, 0, 0},
        {"Mon", 0, 0x04, 0, 0},
        {"All", 0, 0xFE, 0, 0},
        {"WeekEnd|Week", 0, 0xFE, 0, 0},
        {"07", 1u << 7, 0, 0, 0},
        {"1st", 1u << 1, 0, 0, 0},
        {"31|1", (1u << 31) | (1u << 1), 0, 0, 0},
        {"Mon||Fri", 0, 0x44, 0, 0},
        {"|Mon|", 0, 0x04, 0, 0},
        {"Mon,1|5", 0, 0x04, 0x22, 0},
        {"Fri,5", 0, 0x40, 0x20, 0},
        {"Mon,2nd", 0, 0x04, 0x04, 0},
        {"Mon-", 0, 0x04, 0, 0},
        {"Mon-jan|FEB", 0, 0x04, 0, 0x0006},
        {"Mon,1-Dec", 0, 0x04, 0x02, 0x1000},
        {"|,1", 0, 0, 0x02, 0},
        {"31-Feb", 1u << 31, 0, 0, 0x0004},
        {"15|Mon", 1u << 15, 0x04, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string line = std::string("\"n\" ") + c.rule + " 10:00 cmd";
        expectFields(line, {"n", c.days, c.weekdays, c.weeks, c.months, 600, "cmd", 0});
    }
}

TEST(ParseEventLine, Times) {
    struct Case {
        const char* time;
        std::uint16_t minutes;
    };
    const Case cases[] = {
        {"9:5", 545}, {"12:30pm", 750}, {"00:00", 0}, {"23:59", 1439}, {"0:0", 0}, {"07:08", 428},
    };
    for (const Case& c : cases) {
        const std::string line = std::string("\"n\" All ") + c.time + " cmd";
        expectFields(line, {"n", 0, 0xFE, 0, 0, c.minutes, "cmd", 0});
    }
}

// The count tells where the parser stops reading; the range is the parser's
// own check, after it.
TEST(ReadTimeOfDay, GivesTheCharactersItRead) {
    struct Case {
        const char* text;
        int used;
        unsigned short hours;
        unsigned short minutes;
    };
    const Case cases[] = {
        {"12:30", 5, 12, 30}, {"7:30pm", 4, 7, 30}, {"12:345", 5, 12, 34}, {"9:5", 3, 9, 5},
        {"25:00", 5, 25, 0},  {"1230", 0, 0, 0},    {"", 0, 0, 0},         {"x1:00", 0, 0, 0},
    };
    for (const Case& c : cases) {
        unsigned short hours = 0, minutes = 0;
        EXPECT_EQ(readTimeOfDay(c.text, hours, minutes), c.used) << c.text;
        if (c.used > 0) {
            EXPECT_EQ(hours, c.hours) << c.text;
            EXPECT_EQ(minutes, c.minutes) << c.text;
        }
    }
}

TEST(ParseEventLine, FieldsAndLimits) {
    const std::string name45(45, 'n');
    const std::string command100(100, 'c');
    std::string line45(1, '"');
    line45 += name45 + "\" All 10:00 cmd";
    expectFields(line45, {std::string(39, 'n'), 0, 0xFE, 0, 0, 600, "cmd", 0});
    // The cut rest of the command does not become the flags token.
    expectFields("\"n\" All 10:00 " + command100,
                 {"n", 0, 0xFE, 0, 0, 600, std::string(79, 'c'), 0});
    expectFields("\"\" All 10:00 cmd", {"", 0, 0xFE, 0, 0, 600, "cmd", 0});
    expectFields("\"n\" All 10:00 cmd v|V", {"n", 0, 0xFE, 0, 0, 600, "cmd", 1});
    expectFields("\"n\" All 10:00 cmd || sixth token", {"n", 0, 0xFE, 0, 0, 600, "cmd", 0});
    expectFields("\"n\" All 10:00 cmd \"\" X", {"n", 0, 0xFE, 0, 0, 600, "cmd", 0});
    expectFields("\t\"n\"\tAll\t10:00\tcmd\tV", {"n", 0, 0xFE, 0, 0, 600, "cmd", 1});
    // A rule of more than 99 characters is cut, and the cut rule is parsed.
    const std::string longRule = "Mon" + std::string(96, '|') + "Fri";
    expectFields("\"n\" " + longRule + " 10:00 cmd", {"n", 0, 0x04, 0, 0, 600, "cmd", 0});
}

TEST(ParseEventLine, EveryErrorClass) {
    const char* lines[] = {
        "\"only a name\"",                 // empty date rule
        "\"n\" \"\" 10:00 cmd",            // empty date rule, quoted
        "\"n\" ,1 10:00 cmd",              // rule begins with ","
        "\"n\" -Jan 10:00 cmd",            // rule begins with "-"
        "\"n\" 0 10:00 cmd",               // day below 1
        "\"n\" 32 10:00 cmd",              // day above 31
        "\"n\" 99999999999999 10:00 cmd",  // day far above 31
        "\"n\" Monday 10:00 cmd",          // not a weekday keyword
        "\"n\" \"Mon | Fri\" 10:00 cmd",   // blanks stay in the items
        "\"n\" Mon, 10:00 cmd",            // "," at the end
        "\"n\" Mon,-Jan 10:00 cmd",        // "," followed by "-"
        "\"n\" Mon,6 10:00 cmd",           // week above 5
        "\"n\" Mon,0 10:00 cmd",           // week below 1
        "\"n\" Mon,last 10:00 cmd",        // week not a number
        "\"n\" Mon-1 10:00 cmd",           // month numbers are not accepted
        "\"n\" Mon-Jan,Feb 10:00 cmd",     // further "," in the month list
        "\"n\" Mon-January 10:00 cmd",     // not a month keyword
        "\"n\" All 24:00 cmd",             // hours above 23
        "\"n\" All 23:60 cmd",             // minutes above 59
        "\"n\" All 0930 cmd",              // no colon within two digits
        "\"n\" All :30 cmd",               // no hours
        "\"n\" All 10: cmd",               // no minutes
        "\"n\" All 10:00",                 // no command
        "\"n\" All 10:00 \"\"",            // empty command
        "\"n\" All 10:00 cmd X",           // unknown flag
        "\"n\" All 10:00 cmd V|Verbatim",  // unknown flag among good ones
    };
    for (const char* line : lines) {
        EXPECT_TRUE(parse(line).empty()) << line << " was accepted";
    }
}

TEST(ParseEventLine, AppendsValidLinesInFileOrderAndLeavesNoTraceOfBadOnes) {
    EventList list;
    EXPECT_EQ(parseEventLine(list, "\"first\" All 10:00 one"), 0);
    EXPECT_EQ(parseEventLine(list, "\"bad\" Monday 10:00 two"), -1);
    EXPECT_EQ(parseEventLine(list, "\"second\" 1 11:00 three"), 0);
    EXPECT_EQ(parseEventLine(list, "\"bad\" All 10:00"), -1);
    EXPECT_EQ(parseEventLine(list, "\"third\" Sat 12:00 four"), 0);
    std::vector<std::string> names;
    for (const Event* e = list.head(); e != nullptr; e = e->next) {
        names.push_back(e->name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "third"}));
}

TEST(ParseEventLine, LeavesTheLineIntact) {
    const std::string original = "\"n\" \"Mon|Fri\" 10:00 \"a \"\"b\"\"\" V";
    std::string line = original;
    EventList list;
    EXPECT_EQ(parseEventLine(list, line.c_str()), 0);
    EXPECT_EQ(line, original);
    ASSERT_NE(list.head(), nullptr);
    EXPECT_STREQ(list.head()->command, "a \"b\"");
}

}  // namespace
}  // namespace tempolet
