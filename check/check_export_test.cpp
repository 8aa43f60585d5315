/*
 * Runs the whole check program with its export options on files in a scratch directory, and
 * compares the exit code, both output streams and the files left behind. Each call of run replaces
 * the captured texts, so the checks on them must come before the next call.
 */
#include "check/check_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/check_program.h"
#include "platform/clock.h"
#include "tests/support/captured_stream.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// The program with an export: what it writes, prints and gives back.
class ExportProgram : public ::testing::Test {
  protected:
    // runCheckProgram takes the current time as an argument, which the lambda supplies from the
    // real clock. No text expected in these tests depends on it.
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
    // The cases are a missing value, an empty one, a value for an option that takes none, both
    // exports at once, and an export together with a listing option, before or after it.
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
    // Two of the refused command lines name this directory, so the options must be judged before
    // anything is made.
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
    // The temporary file must be gone once it has been renamed.
    EXPECT_FALSE(dir_.exists("units/tempolet-my-jobs-1-backup.timer.tmp"));

    // A second export replaces the files whole.
    dir_.write("My Jobs.cfg", "\"Backup\" All 23:45 backup\n");
    std::string slashed = units + "//";
    // The directory exists by now, which is no error, and the new event file gives no cause for
    // complaint. The doubled slash must not show up in the printed paths.
    EXPECT_EQ(run({events.c_str(), "--export-systemd", slashed.c_str()}), CHECK_CLEAN);
    EXPECT_EQ(out_.rfind("Wrote " + units + "/tempolet-my-jobs-1-backup.timer\n", 0), 0u) << out_;
    EXPECT_NE(
        dir_.read("units/tempolet-my-jobs-1-backup.timer").find("OnCalendar=*-*-* 23:45:00\n"),
        std::string::npos);
}

TEST_F(ExportProgram, ADirectoryThatCannotBeMadeIsAnErrorOfItsOwn) {
    std::string events = dir_.write("ev.cfg", "\"a\" All 10:00 x\n");
    // Only the last part of a path is made; here its parent is missing too.
    std::string units = dir_.file("missing/units");
    EXPECT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CANNOT_WRITE);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, "Cannot create directory " + units + "\n");

    // An ordinary file in the directory's place must fail as well, unlike a directory that is
    // already there.
    dir_.write("file", "");
    std::string file = dir_.file("file");
    EXPECT_EQ(run({events.c_str(), "--export-systemd", file.c_str()}), CHECK_CANNOT_WRITE);

    // An event file that cannot be opened has a code different from that of a failed write, so a
    // script can tell the two apart.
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
    // Only this entry is pinned, not the text around it. The days 1|15 become "1,15", the batch
    // file goes before the command, and "|| exit 1" keeps the command from running elsewhere when
    // the directory cannot be entered.
    EXPECT_NE(out_.find("\n# Line 2, event 1 \"a\"\n0 6 1,15 * * cd '" + dir_.path() +
                        "' || exit 1; run-job nightly\n"),
              std::string::npos)
        << out_;
}

}  // namespace
}  // namespace tempolet
