/*
 * Writes small event files into a scratch directory, loads them and checks the reports, the
 * settings and the events that come out. Most tests call readEventFile() with recordReport(),
 * which gathers the reports in a vector passed as the context. The others call loadEventFile(),
 * which sends the same reports through the configuration's own logger and ends the process when
 * the file cannot be opened. Each load that should succeed gets a new SchedulerConfig, because
 * loading adds to what the object already holds.
 */
#include "app/scheduler_config.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// A directory of its own for each test, removed afterwards.
class LoadEventFileTest : public testing::Test {
  protected:
    // Ends every text with a newline, the last one too. It serves files whose lines contain paths
    // known only at run time.
    static std::string lines(std::initializer_list<std::string> texts) {
        std::string joined;
        for (const std::string& text : texts) {
            joined += text + "\n";
        }
        return joined;
    }

    ScratchDirectory dir_;
};

struct Report {
    char messageClass;
    // A copy, because the loader builds the text in a local buffer that is gone once the reporter
    // returns.
    std::string text;
    // Lets EXPECT_EQ compare whole vectors of reports, order included.
    bool operator==(const Report&) const = default;
};

void recordReport(void* context, char messageClass, const char* text) {
    static_cast<std::vector<Report>*>(context)->push_back({messageClass, text});
}

// Steps through the list from the first event until a null pointer, so the commands come in list
// order and an empty list gives an empty vector.
std::vector<std::string> commandsOf(EventList& events) {
    std::vector<std::string> commands;
    for (const char* c = events.stepCommand(SELECT_FIRST); c; c = events.stepCommand(SELECT_NEXT)) {
        commands.push_back(c);
    }
    return commands;
}

TEST_F(LoadEventFileTest, ReportsEveryBadLineWithItsPhysicalLineNumber) {
    std::string file = dir_.write("events.cfg",
                                  "; a comment line still counts\n"
                                  "LogFile\n"
                                  "\n"
                                  "\"bad\" Mon 25:00 cmd\n"
                                  "Log File x.log\n"
                                  "\"Daily\" All 18:00 first\n"
                                  "  BatchFile   ; no path\n"
                                  "\"LogFile\" x.log\n"
                                  "Frobnicate a b   ; remark\n"
                                  "\"Weekly\" Mon 09:00 second\n");
    SchedulerConfig config;
    std::vector<Report> reports;
    ASSERT_EQ(readEventFile(config, file.c_str(), recordReport, &reports), 0);
    const std::vector<Report> expected = {
        {'|', "Line 2, Error: LogFile"},
        {'|', "Line 4, Error in Event: \"bad\" Mon 25:00 cmd"},
        {'|', "Line 5, Unknown statement: Log File x.log"},
        {'|', "Line 7, Error: BatchFile"},
        {'|', "Line 8, Error in Event: \"LogFile\" x.log"},
        {'|', "Line 9, Unknown statement: Frobnicate a b"},
    };
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(commandsOf(config.events), (std::vector<std::string>{"first", "second"}));
    EXPECT_STREQ(config.logger.logPath(), "");
    EXPECT_STREQ(config.batchFilePath, "");
    // These flags are set before the first line is read, so they hold without a valid LogFile
    // statement.
    EXPECT_EQ(config.logger.logFlags(), LOG_CLOSE_EACH | ECHO_TIME);
}

TEST_F(LoadEventFileTest, StatementNamesIgnoreCaseAndLaterOnesWin) {
    // 300 characters, more than batchFilePath can hold, but with the statement's name still within
    // the reader's 512 byte buffer.
    std::string longPath = "/" + std::string(299, 'b');
    std::string file = dir_.write("events.cfg", lines({
                                                    "batchfile /first.sh",
                                                    "BATCHFILE \"/opt/my tools/run.sh\" ignored",
                                                    "lOgFiLe " + dir_.file("one.log"),
                                                    "LOGFILE " + dir_.file("two.log") + " ignored",
                                                }));
    SchedulerConfig config;
    std::vector<Report> reports;
    ASSERT_EQ(readEventFile(config, file.c_str(), recordReport, &reports), 0);
    EXPECT_TRUE(reports.empty());
    // The quotes keep the blank inside the path and are not part of the value.
    EXPECT_STREQ(config.batchFilePath, "/opt/my tools/run.sh");
    EXPECT_EQ(config.logger.logPath(), dir_.file("two.log"));
    EXPECT_STREQ(config.logger.logTag(), "TPLT");
    // A LogFile statement passes 0 as flags, and this must not clear the ones set at the start of
    // the load.
    EXPECT_EQ(config.logger.logFlags(), LOG_CLOSE_EACH | ECHO_TIME);

    dir_.write("events.cfg", "BatchFile " + longPath + "\n");
    // A second object, so that the path left by the first load cannot hide a failure here.
    SchedulerConfig cut;
    ASSERT_EQ(readEventFile(cut, file.c_str(), recordReport, &reports), 0);
    // The field has 260 bytes, and the last is needed for the terminating zero.
    EXPECT_EQ(std::string(cut.batchFilePath), longPath.substr(0, 259));
}

// Reports reach a log file only from its LogFile statement on; the line
// text is never taken as a format.
TEST_F(LoadEventFileTest, LoadLogsReportsFromTheLogFileStatementOn) {
    std::string file = dir_.write("events.cfg", lines({
                                                    "Bogus one",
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
        "\\| \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d TPLT Line 3, Unknown statement: Bogus "
        "%s%d two\r\n");
    // regex_match must cover the whole file, so a.log holds this one line and neither of the other
    // reports. The %s%d has to come out unchanged.
    EXPECT_TRUE(std::regex_match(first, firstLine)) << first;
    EXPECT_NE(second.find("TPLT Line 5, Unknown statement: Bogus three\r\n"), std::string::npos)
        << second;
    EXPECT_EQ(second.find("Line 3"), std::string::npos) << second;
    for (const char* line :
         {"Line 1, Unknown statement: Bogus one\n", "Line 3, Unknown statement: Bogus %s%d two\n",
          "Line 5, Unknown statement: Bogus three\n"}) {
        EXPECT_NE(console.find(line), std::string::npos) << line << " missing from:\n" << console;
    }
}

TEST_F(LoadEventFileTest, MissingFileIsReportedOnlyByTheScheduler) {
    SchedulerConfig config;
    std::vector<Report> reports;
    std::string missing = dir_.file("missing.cfg");
    EXPECT_EQ(readEventFile(config, missing.c_str(), recordReport, &reports), -1);
    EXPECT_TRUE(reports.empty());
    // The call runs in a child process, so the exit with code 2 does not end the test program.
    EXPECT_EXIT(loadEventFile(config, missing.c_str()), testing::ExitedWithCode(2), "");
}

}  // namespace
}  // namespace tempolet
