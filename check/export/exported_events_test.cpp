#include "check/export/exported_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/check_source.h"
#include "schedule/event_parser.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

ExportRule ruleOf(const char* dateRule) {
    EventList list;
    std::string line = std::string("\"e\" ") + dateRule + " 07:05 x";
    EXPECT_EQ(parseEventLine(list, line.c_str()), 0) << line;
    return list.head() != nullptr ? exportRuleOf(*list.head()) : ExportRule{};
}

TEST(ExportRule, LeavesOutDaysAndMonthsThatCannotMeetAndWeeksThatLimitNothing) {
    struct Case {
        const char* rule;
        bool canRun;
        std::uint32_t days;
        std::uint16_t dayMonths, months;
        std::uint8_t weekdays, weeks;
    } cases[] = {
        {"All", true, 0, 0, 0x1FFE, 0x7F, 0},
        {"1|15|31", true, 0x80008002, 0x1FFE, 0x1FFE, 0, 0},
        // February has no 31st, April no 31st: only the 30th is left, in April.
        {"30|31-Feb|Apr", true, 1u << 30, 0x0010, 0x0014, 0, 0},
        {"29-Feb", true, 1u << 29, 0x0004, 0x0004, 0, 0},
        {"Sat|Sun,1|5", true, 0, 0, 0x1FFE, 0x41, 0x22},
        {"Mon,1|2|3|4|5", true, 0, 0, 0x1FFE, 0x02, 0},
        {"31-Apr|Jun", false, 0, 0, 0x0050, 0, 0},
        {"|,1", false, 0, 0, 0x1FFE, 0, 0x02},
    };
    for (const Case& c : cases) {
        ExportRule rule = ruleOf(c.rule);
        EXPECT_EQ(rule.canRun, c.canRun) << c.rule;
        EXPECT_EQ(rule.days, c.days) << c.rule;
        EXPECT_EQ(rule.dayMonths, c.dayMonths) << c.rule;
        EXPECT_EQ(rule.months, c.months) << c.rule;
        EXPECT_EQ(rule.weekdays, c.weekdays) << c.rule;
        EXPECT_EQ(rule.weeks, c.weeks) << c.rule;
        EXPECT_EQ(rule.hour * 60 + rule.minute, 7 * 60 + 5) << c.rule;
    }
}

std::string plain(int value) {
    return std::to_string(value);
}

TEST(ExportText, JoinRunsWritesThreeOrMoreNeighboursAsARange) {
    EXPECT_EQ(joinRuns(0, 1, 31, "-", plain), "");
    EXPECT_EQ(joinRuns(0x6, 1, 31, "-", plain), "1,2");
    EXPECT_EQ(joinRuns(0xE | (1u << 31), 1, 31, "..", plain), "1..3,31");
    EXPECT_EQ(joinRuns(0x7F, 0, 6, "-", plain), "0-6");
    EXPECT_EQ(joinRuns(0x7F, 1, 6, "-", plain), "1-6");  // bits outside the span do not count
}

TEST(ExportText, PrintableTextKeepsUtf8AndMarksEveryOtherByte) {
    struct Case {
        std::string text, printable;
    } cases[] = {
        {"plain \"quoted\" 100%", "plain \"quoted\" 100%"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"latin \xE9!", "latin ?!"},
        {"cut \xE2\x82", "cut ??"},
        {"overlong \xC0\xAF \xE0\x80\xAF", "overlong ?? ???"},
        {"surrogate \xED\xA0\x80", "surrogate ???"},
        {"bell\x07 del\x7F", "bell? del?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printableText(c.text), c.printable) << c.text;
    }
}

// A description is shown by systemctl on a terminal: nothing in it may turn
// the rest of the line around.
TEST(ExportText, DescribedTextMarksC1AndBidirectionalControlsToo) {
    struct Case {
        std::string text, described;
    } cases[] = {
        {"caf\xC3\xA9 \xC2\xA0\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xAA",
         "caf\xC3\xA9 \xC2\xA0\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xAA"},
        {"Tidy \xE2\x80\xAEx/~ fr- mr", "Tidy ?x/~ fr- mr"},
        {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9", "??????"},
        {"csi \xC2\x9B"
         "2K \xC2\x80",
         "csi ?2K ?"},
        {"latin \xE9 bell\x07", "latin ? bell?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describedText(c.text), c.described) << c.text;
    }
}

TEST(ExportText, EscapedTextKeepsEveryByteApart) {
    struct Case {
        std::string text, escaped;
    } cases[] = {
        {"plain \"quoted\" 100% caf\xC3\xA9", "plain \"quoted\" 100% caf\xC3\xA9"},
        {"rm -rf ~/x\x1b[2K\x1b[1Gtar", "rm -rf ~/x\\x1b[2K\\x1b[1Gtar"},
        {"bell\x07 del\x7F cr\r", "bell\\x07 del\\x7f cr\\x0d"},
        {"latin \xE9", "latin \\xe9"},
        // A backslash is doubled, so that "\\x1b" written plainly stays apart from ESC.
        {"a\\x1b", "a\\\\x1b"},
        {"end\\", "end\\\\"},
        // Valid UTF-8, but a terminal that shows the file acts on them.
        {"r\xE2\x80\xAEx csi\xC2\x9B", "r\\xe2\\x80\\xaex csi\\xc2\\x9b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapedText(c.text), c.escaped) << c.text;
    }
}

// The words are run by bash and must give back the bytes they were made of.
TEST(ExportText, ShellWordsNameTheirPathByteForByte) {
    struct Case {
        std::string text, word;
    } cases[] = {
        {"/home/u/my jobs", "'/home/u/my jobs'"},
        {"/srv/it's", "'/srv/it'\\''s'"},
        {"/srv/caf\xC3\xA9", "'/srv/caf\xC3\xA9'"},
        {"/srv/caf\xE9", "$'/srv/caf\\xe9'"},
        {"/srv/\xE9 it's a\\b\n", "$'/srv/\\xe9 it\\'s a\\\\b\\x0a'"},
        {"/srv/u\xE2\x80\xAEx", "$'/srv/u\\xe2\\x80\\xaex'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shellWord(c.text), c.word) << c.text;
    }
}

TEST(ExportedEvents, KnowWhichHoldAValueOfTheEnvironment) {
    ScopedVariable token("TPLT_TOKEN", "s3cret");
    ScopedVariable bin("TPLT_BIN", "/opt/run");
    ScopedVariable empty("TPLT_EMPTY", "");
    ScratchDirectory dir;
    const std::string path = dir.write(
        "ev.cfg", joinLines({"\"a\" All 10:00 \"curl %TPLT_TOKEN%\" V", "\"b\" All 10:00 \"ls\" V",
                             "\"c\" All 10:00 job", "BatchFile %TPLT_BIN%", "\"d\" All 10:00 job",
                             "\"e\" All 10:00 \"ls\" V",
                             "\"f%TPLT_EMPTY%\" All 10:00 \"%% %TPLT_NONE%\" V"}));
    CheckedFile file(true);
    ASSERT_EQ(readCheckedFile(path.c_str(), file), 0);
    std::vector<bool> holds;
    for (const ExportedEvent& event : exportedEvents(file)) {
        holds.push_back(event.holdsValue);
    }
    // The batch path in force serves every event without V, those above its
    // statement too; an empty value is a value, a name that is not set none.
    EXPECT_EQ(holds, (std::vector<bool>{true, false, true, true, false, true}));
}

}  // namespace
}  // namespace tempolet
