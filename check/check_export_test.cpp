#include "check/check_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/check_program.h"
#include "platform/clock.h"
#include "schedule/event_parser.h"
#include "tests/support/captured_stream.h"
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

// The program with an export: what it writes, prints and gives back.
class ExportProgram : public ::testing::Test {
  protected:
    int run(std::vector<const char*> args) {
        const auto program = [](int argc, const char* const* argv, FILE* out, FILE* err) {
            return runCheckProgram(argc, argv, currentTime(), out, err);
        };
        return runProgram(program, "tempolet-check", std::move(args), out_, err_);
    }
    ScratchDirectory dir_;
    std::string out_, err_;
};

TEST_F(ExportProgram, TakesNoListingOptionAndOneExportAtATime) {
    std::string events = dir_.write("ev.cfg", "\"a\" All 10:00 x\n");
    std::string units = dir_.file("units");
    for (std::vector<const char*> args : {
             std::vector<const char*>{events.c_str(), "--export-systemd"},
             {events.c_str(), "--export-systemd="},
             {events.c_str(), "--export-crontab=yes"},
             {events.c_str(), "--export-crontab", "--export-systemd", units.c_str()},
             {events.c_str(), "--export-crontab", "--next", "3"},
             {events.c_str(), "--export-systemd", units.c_str(), "--calendar", "2024-01"},
             {"--from", "2024-01-01 00:00", "--export-crontab", events.c_str()},
         }) {
        EXPECT_EQ(run(args), CHECK_USAGE) << args.back();
        EXPECT_EQ(out_, "");
    }
    EXPECT_FALSE(dir_.exists("units"));
}

TEST_F(ExportProgram, WritesTheUnitsAndSaysWhatItWroteAndLeftOut) {
    std::string events = dir_.write(
        "My Jobs.cfg", "\"Backup\" All 23:30 backup\nBad line\n\"Never\" 30-Feb 10:00 x\n");
    std::string units = dir_.file("units");
    EXPECT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_REPORTED);
    EXPECT_EQ(out_, "Wrote " + units + "/tempolet-my-jobs-1-backup.timer\nWrote " + units +
                        "/tempolet-my-jobs-1-backup.service\n"
                        "Line 3, event 2 \"Never\" not exported: it never runs\n"
                        "Wrote " +
                        units + "/README\n");
    EXPECT_EQ(err_,
              "Line 2, Unknown statement: Bad line\n"
              "    statement: expected LogFile or BatchFile, found 'Bad'\n"
              "Line 3, Event never runs: \"Never\" 30-Feb 10:00 x\n"
              "    rule: none of its months has any of its days\n");
    EXPECT_TRUE(dir_.exists("units/tempolet-my-jobs-1-backup.timer"));
    EXPECT_FALSE(dir_.exists("units/tempolet-my-jobs-1-backup.timer.tmp"));

    // A second export replaces the files whole.
    dir_.write("My Jobs.cfg", "\"Backup\" All 23:45 backup\n");
    std::string slashed = units + "//";
    EXPECT_EQ(run({events.c_str(), "--export-systemd", slashed.c_str()}), CHECK_CLEAN);
    EXPECT_EQ(out_.rfind("Wrote " + units + "/tempolet-my-jobs-1-backup.timer\n", 0), 0u) << out_;
    EXPECT_NE(
        dir_.read("units/tempolet-my-jobs-1-backup.timer").find("OnCalendar=*-*-* 23:45:00\n"),
        std::string::npos);
}

TEST_F(ExportProgram, ADirectoryThatCannotBeMadeIsAnErrorOfItsOwn) {
    std::string events = dir_.write("ev.cfg", "\"a\" All 10:00 x\n");
    std::string units = dir_.file("missing/units");
    EXPECT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CANNOT_WRITE);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, "Cannot create directory " + units + "\n");

    dir_.write("file", "");
    std::string file = dir_.file("file");
    EXPECT_EQ(run({events.c_str(), "--export-systemd", file.c_str()}), CHECK_CANNOT_WRITE);

    std::string missing = dir_.file("missing.cfg");
    EXPECT_EQ(run({missing.c_str(), "--export-crontab"}), CHECK_CANNOT_OPEN);
    EXPECT_EQ(err_, "tempolet-check: cannot open " + missing + ": No such file or directory\n");
}

TEST_F(ExportProgram, CrontabGoesToStandardOutputAndComplaintsToStandardError) {
    std::string events =
        dir_.write("ev.cfg", "BatchFile run-job\n\"a\" 1|15 06:00 nightly\nOops\n");
    EXPECT_EQ(run({"--export-crontab", events.c_str()}), CHECK_REPORTED);
    EXPECT_EQ(err_,
              "Line 3, Unknown statement: Oops\n"
              "    statement: expected LogFile or BatchFile, found 'Oops'\n");
    EXPECT_NE(out_.find("\n# Line 2, event 1 \"a\"\n0 6 1,15 * * cd '" + dir_.path() +
                        "' || exit 1; run-job nightly\n"),
              std::string::npos)
        << out_;
}

}  // namespace
}  // namespace tempolet
