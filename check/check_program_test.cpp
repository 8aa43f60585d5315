/*
 * Runs the whole checker in-process on small event files and compares its exit status and its
 * exact output and error texts. Each test writes its files to a scratch directory and hands the
 * arguments to the fixture's run(), which calls runCheckProgram at now_ and leaves the two texts
 * in out_ and err_ for the test to cut up. Tests that list runs mostly pass --from, so that the
 * expected dates hold on whatever day they are run.
 */
#include "check/check_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/shared_file.h"
#include "tests/support/captured_stream.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_sleep.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// A directory of its own per test, removed afterwards.
class CheckProgram : public ::testing::Test {
  protected:
    // Gives the path of the written file. Arguments are passed to run() as bare pointers, so the
    // returned string must outlive that call.
    std::string write(const char* name, const std::string& text) { return dir_.write(name, text); }

    // Runs the program at `now_` with `args`; keeps its output and error texts.
    int run(std::vector<const char*> args) {
        // The time is bound here because runProgram passes only arguments and streams. now_ is
        // read through this when the program is called, so a test may set it beforehand.
        const auto program = [this](int argc, const char* const* argv, FILE* out, FILE* err) {
            return runCheckProgram(argc, argv, now_, out, err);
        };
        return runProgram(program, "tempolet-check", std::move(args), out_, err_);
    }

    // Fixes the zone, since the expected texts hold clock times and the offset +0000.
    ScopedTimeZone zone_{"UTC0"};
    std::time_t now_ = currentTime();  // as the program's main reads it
    ScratchDirectory dir_;
    // Each run replaces both texts, so what a test needs from one run must be checked before the
    // next.
    std::string out_, err_;
};

// The listing pads its columns with blanks, and those after the command count too: the quoted name
// fills 7 + 16 = 23 characters, the rule 3 + 13 = 16, the command 7 + 9 = 16.
const std::string kDailyLine = "  1 \"Daily\"" + std::string(16, ' ') + "All" +
                               std::string(13, ' ') + "18:00 cleanup" + std::string(9, ' ') + "\n";

TEST_F(CheckProgram, ReportsBadLinesAndEventsThatNeverRunInLineOrder) {
    std::string log = dir_.file("never.log");
    // Three lines load as events: Daily, Never and Weeks. Never can't run because April and June
    // end on day 30, Weeks because its week 1 has no weekday to limit.
    std::string path = write("events.cfg",
                             "; a comment line\n"
                             "LogFile " +
                                 log +
                                 "\n"
                                 "\"Daily\" All 18:00 cleanup\n"
                                 "Foo bar   ; remark\n"
                                 "\"Bad\" Xyz 10:00 cmd\n"
                                 "\"Never\" 31-Apr|Jun 12:00 cmd\n"
                                 "BatchFile /usr/local/bin/run.sh\n"
                                 "\"Weeks\" |,1 12:00 cmd\n");
    EXPECT_EQ(run({path.c_str(), "--from", "2024-01-05 08:00", "--next", "2"}), CHECK_REPORTED);
    // Cuts the output just before the listing's second event, so the comparison covers the
    // reports, the two settings and the first event's row.
    EXPECT_EQ(out_.substr(0, out_.find("  2 ")),
              "Line 4, Unknown statement: Foo bar\n"
              "    statement: expected LogFile or BatchFile, found 'Foo'\n"
              "Line 5, Error in Event: \"Bad\" Xyz 10:00 cmd\n"
              "    rule: 'Xyz' is not a weekday or day number\n"
              "Line 6, Event never runs: \"Never\" 31-Apr|Jun 12:00 cmd\n"
              "    rule: none of its months has any of its days\n"
              "Line 7, Warning: BatchFile '/usr/local/bin/run.sh' does not exist: every event "
              "without the V flag (3) will fail\n"
              "    install it, name the right path, make it executable, or give those events the "
              "V flag\n"
              "Line 8, Event never runs: \"Weeks\" |,1 12:00 cmd\n"
              "    rule: it names neither day numbers nor weekdays, and weeks only limit "
              "weekdays\n"
              "\n"
              "LogFile: " +
                  log +
                  "\n"
                  "BatchFile: /usr/local/bin/run.sh\n"
                  "\n" +
                  kDailyLine);
    // Weeks is number 3 although it is the fourth quoted line: the refused "Bad" line takes no
    // number.
    EXPECT_NE(out_.find("\n  3 \"Weeks\""), std::string::npos) << out_;
    // The runs are the last block of the output, so they start after its last blank line.
    EXPECT_EQ(out_.substr(out_.rfind("\n\n") + 2),
              "2024-01-05 Fri 18:00 +0000  #1  \"Daily\"\n"
              "2024-01-06 Sat 18:00 +0000  #1  \"Daily\"\n");
    EXPECT_EQ(err_, "");
    EXPECT_FALSE(std::filesystem::exists(log));  // nothing is logged
    EXPECT_FALSE(dir_.exists("events.BSY"));
}

TEST_F(CheckProgram, CleanFileListsItsEventsAndExitsZero) {
    std::string path = write("clean.cfg", "\"Daily\" All 18:00 cleanup\n");
    EXPECT_EQ(run({path.c_str()}), CHECK_CLEAN);
    // Equality shows that with neither a start nor a count, the events are listed but no runs.
    EXPECT_EQ(out_, kDailyLine);
    EXPECT_EQ(run({path.c_str(), "--calendar", "2024-02"}), CHECK_CLEAN);
    EXPECT_NE(out_.find(kDailyLine + "\n       February 2024\n"), std::string::npos) << out_;
}

TEST_F(CheckProgram, AnEventThatNeverRunsAloneMakesTheStatusOne) {
    std::string path = write("never.cfg", "\n\"Feb\" 30|31-Feb 10:00 x   ; no such day\n");
    EXPECT_EQ(run({path.c_str(), "--next", "3"}), CHECK_REPORTED);
    EXPECT_EQ(out_.substr(0, out_.find('\n') + 1),
              "Line 2, Event never runs: \"Feb\" 30|31-Feb 10:00 x\n");
    EXPECT_EQ(out_.substr(out_.rfind("\n\n") + 2), "No runs ahead.\n");
    EXPECT_EQ(run({path.c_str(), "--next", "3", "--json"}), CHECK_REPORTED);
    // With --json only runs go to the output. There are none here, so it stays empty and even the
    // closing sentence goes to the error text.
    EXPECT_EQ(out_, "");
    EXPECT_TRUE(err_.ends_with("No runs ahead.\n")) << err_;
}

// A file without events loads; that it will run nothing is a warning, which
// only --strict turns into status 1.
TEST_F(CheckProgram, EmptyFileWarnsAndStrictMakesAWarningCount) {
    std::string path = write("empty.cfg", "; nothing here\n\n");
    // --from without --next is enough to ask for the runs, hence the last line expected below.
    EXPECT_EQ(run({path.c_str(), "--from", "2024-01-05 08:00"}), CHECK_CLEAN);
    EXPECT_EQ(out_,
              "Warning: the file has no events: tempolet will run nothing\n"
              "    add event lines, such as: \"Daily\" All 18:00 \"echo hello\" V\n"
              "\n"
              "No runs ahead.\n");
    EXPECT_EQ(run({path.c_str(), "--strict"}), CHECK_REPORTED);
    // The counterpart: --strict leaves the status of a file without warnings at zero.
    std::string clean = write("clean.cfg", "\"Daily\" All 18:00 cleanup\n");
    EXPECT_EQ(run({clean.c_str(), "--strict"}), CHECK_CLEAN);
}

TEST_F(CheckProgram, MissingFileHelpVersionAndUsageErrors) {
    std::string missing = dir_.file("missing.cfg");
    EXPECT_EQ(run({missing.c_str()}), CHECK_CANNOT_OPEN);
    EXPECT_EQ(err_, "tempolet-check: cannot open " + missing + ": No such file or directory\n");
    EXPECT_EQ(out_, "");
    // A directory is refused with the same status as a missing file; only the system's reason
    // differs.
    EXPECT_EQ(run({dir_.path().c_str()}), CHECK_CANNOT_OPEN);
    EXPECT_EQ(err_, "tempolet-check: cannot open " + dir_.path() + ": Is a directory\n");

    // The file is missing here too, yet the status is CHECK_USAGE: the command line is judged
    // before the file is opened.
    EXPECT_EQ(run({missing.c_str(), "--next", "zero"}), CHECK_USAGE);
    EXPECT_EQ(err_, "tempolet-check: --next: 'zero' is not a whole number from 1 to 1000000\n" +
                        checkShortUsage());
    EXPECT_EQ(out_, "");

    EXPECT_EQ(run({"--help"}), CHECK_CLEAN);
    EXPECT_EQ(out_, checkHelpText());
    EXPECT_EQ(err_, "");
    // Asking for the version wins over the file named beside it, which would otherwise give
    // CHECK_CANNOT_OPEN.
    EXPECT_EQ(run({missing.c_str(), "-V"}), CHECK_CLEAN);
    EXPECT_EQ(out_, "tempolet-check (Tempolet) 1.03\n");
}

// Given a start, the output is the same whatever time the program is given,
// and below its main no clock is read at all.
// A file that another program keeps locked is waited for, then read all the
// same; the wait is said once on standard error, the check and the status
// view alike, and a file that is not locked is read without a word.
TEST_F(CheckProgram, AWaitForALockedFileIsSaidOnce) {
    const std::string path = write("events.cfg", "\"Daily\" All 18:00 cleanup\n");
    // Held open through both runs below, so neither sees the lock released while it waits.
    const int locked = openSharedFile(path.c_str(), ACCESS_READ_ONLY, SHARE_DENY_READ_WRITE, 0);
    ASSERT_NE(locked, -1);
    const std::string said =
        "tempolet-check: the event file is locked by another program; waiting up to 30 "
        "seconds for it\n";
    // With --strict a warning would give status 1, so CHECK_CLEAN also shows that the message
    // about waiting does not count as one.
    const std::vector<std::vector<const char*>> runs = {{path.c_str(), "--strict"},
                                                        {"--status", path.c_str()}};
    for (const std::vector<const char*>& args : runs) {
        // Made anew for each run, so that waits() counts the waits of that run alone.
        FakeSleep sleep;
        EXPECT_EQ(run(args), CHECK_CLEAN) << args[0] << err_;
        EXPECT_EQ(err_, said) << args[0];
        EXPECT_NE(out_.find("Daily"), std::string::npos) << args[0] << ": " << out_;
        // The lock is never released during the run, so the full wait is used up before the file
        // is read anyway.
        EXPECT_GE(sleep.waits(), 30) << args[0];
    }
    closeHandle(locked);
    FakeSleep sleep;
    EXPECT_EQ(run({path.c_str(), "--status"}), CHECK_CLEAN);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(sleep.waits(), 0);
}

TEST_F(CheckProgram, WithAStartMomentTheRealClockIsNeverRead) {
    std::string path =
        write("events.cfg", "\"Daily\" All 18:00 cleanup\n\"Leap\" 29-Feb 12:00 x\n");
    // Years away from the start given below, so a run reckoned from now_ instead would show a
    // wrong date.
    FakeClock clock(utcTime("2031-10-05 12:00:00"));
    // Taking the time from the fake itself is not counted by reads(), which must still be 0 at the
    // end.
    now_ = clock.now();
    EXPECT_EQ(run({path.c_str(), "--from", "2024-02-29 08:00", "--next", "2"}), CHECK_CLEAN);
    // Leap is due at 12:00 but stands below Daily, so it waits for Daily's run at 18:00 and is
    // marked late.
    EXPECT_EQ(out_.substr(out_.rfind("\n\n") + 2),
              "2024-02-29 Thu 18:00 +0000  #1  \"Daily\"\n"
              "2024-02-29 Thu 18:00 +0000  #2  \"Leap\"  late, due 12:00\n");
    EXPECT_EQ(clock.reads(), 0);
}

// The numbers of a file of ten events or more are padded, so that the names
// stand in one column.
TEST_F(CheckProgram, TheNumbersOfTheRunsArePaddedToOneWidth) {
    std::string text;
    // Makes eleven events, each numbered its hour less 9: E10 is #1, E19 is #10 and E20 is #11.
    for (int hour = 10; hour <= 20; ++hour) {
        text += "\"E" + std::to_string(hour) + "\" All " + std::to_string(hour) + ":00 x\n";
    }
    std::string path = write("events.cfg", text);
    // Starting at 18:30 leaves E19 and E20 for that day, then E10 on the next, so numbers of both
    // widths appear among three runs.
    EXPECT_EQ(run({path.c_str(), "--from", "2024-01-05 18:30", "--next", "3"}), CHECK_CLEAN);
    EXPECT_EQ(out_.substr(out_.rfind("\n\n") + 2),
              "2024-01-05 Fri 19:00 +0000  #10  \"E19\"\n"
              "2024-01-05 Fri 20:00 +0000  #11  \"E20\"\n"
              "2024-01-06 Sat 10:00 +0000  #1   \"E10\"\n");
}

TEST_F(CheckProgram, RunsThatReachTheLastDateThatCanBeRepresentedSaySo) {
    std::string path = write("events.cfg", "\"New year\" 1-Jan 12:00 x\n");
    // The first of January comes 55536 times from 10000 to 65535, fewer than the 60000 runs asked
    // for, so the listing must stop at the last date and not at the count.
    EXPECT_EQ(run({path.c_str(), "--from", "9999-06-01 00:00", "--next", "60000"}), CHECK_CLEAN);
    EXPECT_EQ(out_.substr(out_.rfind("65534-")),
              "65534-01-01 Mon 12:00 +0000  #1  \"New year\"\n"
              "65535-01-01 Tue 12:00 +0000  #1  \"New year\"\n"
              "No runs after 65535-12-31: later dates cannot be represented.\n");
}

}  // namespace
}  // namespace tempolet
