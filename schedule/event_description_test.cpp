#include "schedule/event_description.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "schedule/event_list.h"
#include "schedule/event_parser.h"

namespace tempolet {
namespace {

std::string describe(const std::string& line) {
    EventList list;
    EXPECT_EQ(parseEventLine(list, line.c_str()), 0) << line;
    if (list.head() == nullptr) {
        return "";
    }
    char text[512];
    formatEventDescription(*list.head(), text, sizeof text);
    return text;
}

// The rule column of a description line: from column 24 to the next blank.
std::string ruleOf(const std::string& line) {
    std::string description = describe("\"n\" " + line + " 10:00 cmd");
    return description.substr(23, description.find(' ', 23) - 23);
}

std::string blanks(std::size_t count) {
    return std::string(count, ' ');
}

std::string inQuotes(const std::string& text) {
    std::string result(1, '"');
    result += text;
    result += '"';
    return result;
}

TEST(EventDescription, ExampleLinesByteForByte) {
    const std::string nightly =
        describe("\"Nightly backup\" Week|1|15,2|5-Jan|Jul 23:30 \"backup.cmd full\" V");
    EXPECT_EQ(nightly, "\"Nightly backup\"" + blanks(7) + "Week|1|15,2|5-Jan|Jul 23:30 " +
                           "backup.cmd full V");
    EXPECT_EQ(nightly.size(), 68u);

    const std::string daily = describe("\"Daily\" All 18:00 cleanup");
    EXPECT_EQ(daily, "\"Daily\"" + blanks(16) + "All" + blanks(13) + "18:00 cleanup" + blanks(9));
    EXPECT_EQ(daily.size(), 61u);
}

TEST(EventDescription, NameColumn) {
    const std::string name20(20, 'n');
    const std::string name39(39, 'm');
    EXPECT_EQ(describe(inQuotes(name20) + " All 18:00 x").substr(0, 26), inQuotes(name20) + " All");
    EXPECT_EQ(describe(inQuotes(name39) + " All 18:00 x").substr(0, 45), inQuotes(name39) + " All");
    EXPECT_EQ(describe("\"\" All 18:00 x").substr(0, 26), "\"\"" + blanks(21) + "All");
}

TEST(EventDescription, RulesAreWrittenInTableOrder) {
    struct Case {
        const char* rule;
        const char* written;
    };
    const Case cases[] = {
        {"Mon|Tue|Wed|Thu|Sat", "Mon|Tue|Wed|Thu|Sat"},
        {"Fri|Mon", "Mon|Fri"},
        {"sat|sun", "WeekEnd"},
        {"Sun|Mon|Tue|Wed|Thu|Fri|Sat", "All"},
        {"Mon|Tue|Wed|Thu|Fri", "Week"},
        {"Week|Sat", "Week|Sat"},
        {"Sun|Tue|Wed|Thu|Fri|Sat", "WeekEnd|Tue|Wed|Thu|Fri"},
        {"Mon|Sun", "Sun|Mon"},
        {"|,1", ",1"},
        {"15|Mon", "Mon|15"},
        {"31|1|15,5|1-Dec|jan", "1|15|31,1|5-Jan|Dec"},
        {"07-", "7"},
        {"Fri,5", "Fri,5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ruleOf(c.rule), c.written) << c.rule;
    }
}

TEST(EventDescription, TimeCommandAndFlagColumns) {
    // A rule past column 38 is followed by a single blank.
    const std::string longRule = "1|2|3|4|5|6|7|8|9|10|11|12|13";
    const std::string line = describe("\"n\" " + longRule + " 07:05 cmd V");
    EXPECT_EQ(line, "\"n\"" + blanks(20) + longRule + " 07:05 cmd" + blanks(13) + "V");
    // A command longer than 15 is written whole; without flags the line ends
    // with the blank after the command field.
    const std::string command(40, 'c');
    EXPECT_EQ(describe("\"n\" All 00:00 " + command),
              "\"n\"" + blanks(20) + "All" + blanks(13) + "00:00 " + command + " ");
}

// No line can give this event (its rule is longer than a rule token may be),
// but its description must still fit the promised 295 characters.
TEST(EventDescription, TheLongestLineHas295Characters) {
    Event event{};
    std::memset(event.name, 'n', 39);
    std::memset(event.command, 'c', 79);
    event.weekdayMask = 0xFA;  // every day but Monday: "WeekEnd|Tue|Wed|Thu|Fri"
    event.dayMask = 0xFFFFFFFE;
    event.weekMask = 0x3E;
    event.monthMask = 0x1FFE;
    event.timeOfDay = 1439;
    event.flags = EVENT_VERBATIM;
    char text[512];
    EXPECT_EQ(formatEventDescription(event, text, sizeof text), 295u);
    const std::string line = text;
    EXPECT_EQ(line.size(), 295u);
    EXPECT_EQ(line.substr(42, 24), "WeekEnd|Tue|Wed|Thu|Fri|");
    EXPECT_EQ(line.substr(line.size() - 4), "cc V");

    // A buffer too small for the line gets as much as fits, terminated.
    char small[50];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(formatEventDescription(event, small, 40), 39u);
    EXPECT_EQ(std::string(small), line.substr(0, 39));
    EXPECT_EQ(small[40], 'x');
}

// Every rule written back parses to the masks it came from. Rules without day
// numbers or weekdays are left out: they match no date, and what is written
// for them (",1", "-Jan") begins with a character no rule may begin with.
TEST(EventDescriptionProperty, WrittenRulesParseToTheSameMasks) {
    std::mt19937 random(20240610);
    auto bits = [&](int from, int to, unsigned oneIn) {
        std::uint32_t mask = 0;
        for (int n = from; n <= to; ++n) {
            if (random() % oneIn == 0) {
                mask |= std::uint32_t{1} << n;
            }
        }
        return mask;
    };
    auto sometimes = [&](std::uint32_t mask) { return random() % 3 == 0 ? 0 : mask; };
    int checked = 0;
    for (int i = 0; i < 5000; ++i) {
        Event event{};
        std::snprintf(event.name, sizeof event.name, "event %d", i);
        std::snprintf(event.command, sizeof event.command, "cmd%d", i);
        event.dayMask = sometimes(bits(1, 31, 4));
        event.weekdayMask = static_cast<std::uint8_t>(sometimes(bits(1, 7, 2)));
        if (event.dayMask == 0 && event.weekdayMask == 0) {
            event.weekdayMask = static_cast<std::uint8_t>(2u << (random() % 7));
        }
        event.weekMask = static_cast<std::uint8_t>(sometimes(bits(1, 5, 2)));
        event.monthMask = static_cast<std::uint16_t>(sometimes(bits(1, 12, 2)));
        event.timeOfDay = static_cast<std::uint16_t>(random() % 1440);
        event.flags = static_cast<std::uint16_t>(random() % 2);
        char line[512];
        formatEventDescription(event, line, sizeof line);
        // A rule token holds at most 99 characters; longer rules (only masks
        // that no line can give) are cut when read and cannot come back whole.
        const char* rule = line + 23;
        if (std::strcspn(rule, " ") > 99) {
            continue;
        }

        ++checked;
        EventList parsed;
        ASSERT_EQ(parseEventLine(parsed, line), 0) << line;
        const Event& back = *parsed.head();
        EXPECT_STREQ(back.name, event.name) << line;
        EXPECT_EQ(back.dayMask, event.dayMask) << line;
        EXPECT_EQ(back.weekdayMask, event.weekdayMask) << line;
        EXPECT_EQ(back.weekMask, event.weekMask) << line;
        EXPECT_EQ(back.monthMask, event.monthMask) << line;
        EXPECT_EQ(back.timeOfDay, event.timeOfDay) << line;
        EXPECT_STREQ(back.command, event.command) << line;
        EXPECT_EQ(back.flags, event.flags) << line;
    }
    EXPECT_GT(checked, 2500) << "too few rules fit a rule token to show anything";
}

}  // namespace
}  // namespace tempolet
