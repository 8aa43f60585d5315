#include "app/current_config.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// A directory of its own for each test, removed afterwards.
class SchedulerLoadTest : public testing::Test {
  protected:
    ScratchDirectory dir_;
};

// Reports reach a log file only from its LogFile statement on; the line
// text is never taken as a format.
TEST_F(SchedulerLoadTest, LoadLogsReportsFromTheLogFileStatementOn) {
    std::string file = dir_.write("events.cfg", joinLines({
                                                    "Bogus one",
                                                    "\"Daily\" All 18:00 cleanup",
                                                    "LogFile " + dir_.file("a.log"),
                                                    "Bogus %s%d two",
                                                    "LogFile " + dir_.file("b.log"),
                                                    "Bogus three",
                                                }));
    SchedulerConfig config;
    testing::internal::CaptureStdout();
    loadEventFile(config, file.c_str());
    std::string console = testing::internal::GetCapturedStdout();

    const std::string first = dir_.read("a.log");
    const std::string second = dir_.read("b.log");
    const std::regex firstLine(
        "\\| \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d TPLT Line 4, Unknown statement: Bogus "
        "%s%d two\r\n");
    EXPECT_TRUE(std::regex_match(first, firstLine)) << first;
    EXPECT_NE(second.find("TPLT Line 6, Unknown statement: Bogus three\r\n"), std::string::npos)
        << second;
    EXPECT_EQ(second.find("Line 4"), std::string::npos) << second;
    for (const char* line :
         {"Line 1, Unknown statement: Bogus one\n", "Line 4, Unknown statement: Bogus %s%d two\n",
          "Line 6, Unknown statement: Bogus three\n"}) {
        EXPECT_NE(console.find(line), std::string::npos) << line << " missing from:\n" << console;
    }
    // Loaded events and applied statements are reported to the checker, not logged.
    EXPECT_EQ(console.find("loaded"), std::string::npos) << console;
    EXPECT_EQ(console.find("applied"), std::string::npos) << console;
}

// The load ends nothing: the scheduler lets go of its busy flag first.
TEST_F(SchedulerLoadTest, AMissingFileIsReportedAndGivesMinusOne) {
    SchedulerConfig config;
    std::string missing = dir_.file("missing.cfg");
    testing::internal::CaptureStdout();
    EXPECT_EQ(loadEventFile(config, missing.c_str()), -1);
    const std::string console = testing::internal::GetCapturedStdout();
    // The echo's time of day, then the message.
    ASSERT_GE(console.size(), 8u) << console;
    EXPECT_EQ(console.substr(8), " Cannot Open " + missing + "\n");
}

}  // namespace
}  // namespace tempolet
