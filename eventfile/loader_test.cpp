/*
 * Runs readEventFile on small event files written to a scratch directory, then checks the reports
 * it gave and the configuration it left. The loader hands results to a plain function with a void
 * pointer, so each test passes a callback and the object that callback casts the pointer back to;
 * the two must match, as nothing checks the cast. What a report points to is valid only during the
 * call, so the callbacks copy what the tests compare later. Each load gets a freshly constructed
 * SchedulerConfig, which readEventFile requires.
 */
#include "eventfile/loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scoped_variable.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// A directory of its own for each test, removed afterwards.
class ReadEventFileTest : public testing::Test {
  protected:
    ScratchDirectory dir_;
};

// An owning copy of a LoadReport, with the formatted text as a string because the original's
// pointers do not outlive the callback. The default statement lets expected lists leave it out for
// events and unknown statements.
struct Report {
    LoadReportKind kind;
    std::uint32_t line;
    std::string text;
    Statement statement = Statement::none;
    bool operator==(const Report&) const = default;
};

// `context` must be a std::vector<Report>*. Appending keeps the order of the calls, so comparing
// whole vectors also catches a missing, extra or misplaced report.
void recordReport(void* context, const LoadReport& report) {
    static_cast<std::vector<Report>*>(context)->push_back(
        {report.kind, report.line, loadReportText(report), report.statement});
}

// The reasons of the errorInEvent reports, null ones as "(none)".
void recordReason(void* context, const LoadReport& report) {
    if (report.kind == LoadReportKind::errorInEvent) {
        static_cast<std::vector<std::string>*>(context)->push_back(
            report.reason != nullptr ? report.reason : "(none)");
    }
}

// Steps from the first event to the next until a null command ends the list, giving the commands
// in list order.
std::vector<std::string> commandsOf(EventList& events) {
    std::vector<std::string> commands;
    for (const char* c = events.stepCommand(SELECT_FIRST); c; c = events.stepCommand(SELECT_NEXT)) {
        commands.push_back(c);
    }
    return commands;
}

TEST_F(ReadEventFileTest, ReportsEveryBadLineWithItsPhysicalLineNumber) {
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
    using enum LoadReportKind;
    const std::vector<Report> expected = {
        {statementWithoutArgument, 2, "Line 2, Error: LogFile", Statement::logFile},
        {errorInEvent, 4, "Line 4, Error in Event: \"bad\" Mon 25:00 cmd"},
        {unknownStatement, 5, "Line 5, Unknown statement: Log File x.log"},
        {eventLoaded, 6, "event loaded from line 6"},
        {statementWithoutArgument, 7, "Line 7, Error: BatchFile", Statement::batchFile},
        {errorInEvent, 8, "Line 8, Error in Event: \"LogFile\" x.log"},
        {unknownStatement, 9, "Line 9, Unknown statement: Frobnicate a b"},
        {eventLoaded, 10, "event loaded from line 10"},
    };
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(commandsOf(config.events), (std::vector<std::string>{"first", "second"}));
    // Both paths stay empty because a statement without an argument is reported before its row is
    // applied. The flags come from the configure call at the start of the load, not from any line.
    EXPECT_STREQ(config.logger.logPath(), "");
    EXPECT_STREQ(config.batchFilePath, "");
    EXPECT_EQ(config.logger.logFlags(), LOG_CLOSE_EACH | ECHO_TIME);
}

// The parser says why only when asked, so the scheduler's load formats no reason.
TEST_F(ReadEventFileTest, ReasonsOfRefusedEventsOnlyWhenAsked) {
    const std::string file = dir_.write("events.cfg",
                                        "\"bad\" Mon 25:00 cmd\n"
                                        "\"worse\" Fry 10:00 cmd\n");
    for (const bool reasons : {false, true}) {
        SchedulerConfig config;
        std::vector<std::string> got;
        ASSERT_EQ(readEventFile(config, file.c_str(), recordReason, &got, reasons), 0);
        // Without reasons the loader gives the parser no string to fill and reports a null reason,
        // which recordReason records as "(none)".
        const std::vector<std::string> expected =
            reasons ? std::vector<std::string>{"time of day: expected HH:MM, found '25:00'",
                                               "rule: 'Fry' is not a weekday or day number"}
                    : std::vector<std::string>{"(none)", "(none)"};
        EXPECT_EQ(got, expected);
    }
}

TEST_F(ReadEventFileTest, StatementNamesIgnoreCaseAndLaterOnesWin) {
    std::string longPath = "/" + std::string(299, 'b');
    // The quotes make a path with a blank one argument; the word after it is never read.
    std::string file = dir_.write("events.cfg", joinLines({
                                                    "batchfile /first.sh",
                                                    "BATCHFILE \"/opt/my tools/run.sh\" ignored",
                                                    "lOgFiLe " + dir_.file("one.log"),
                                                    "LOGFILE " + dir_.file("two.log") + " ignored",
                                                }));
    SchedulerConfig config;
    std::vector<Report> reports;
    ASSERT_EQ(readEventFile(config, file.c_str(), recordReport, &reports), 0);
    using enum LoadReportKind;
    const std::vector<Report> applied = {
        {statementApplied, 1, "statement applied from line 1", Statement::batchFile},
        {statementApplied, 2, "statement applied from line 2", Statement::batchFile},
        {statementApplied, 3, "statement applied from line 3", Statement::logFile},
        {statementApplied, 4, "statement applied from line 4", Statement::logFile},
    };
    EXPECT_EQ(reports, applied);
    EXPECT_STREQ(config.batchFilePath, "/opt/my tools/run.sh");
    EXPECT_EQ(config.logger.logPath(), dir_.file("two.log"));
    EXPECT_STREQ(config.logger.logTag(), "TPLT");
    EXPECT_EQ(config.logger.logFlags(), LOG_CLOSE_EACH | ECHO_TIME);

    dir_.write("events.cfg", "BatchFile " + longPath + "\n");
    SchedulerConfig cut;
    // The vector still holds the four reports of the first load, which would make the count below
    // 5.
    reports.clear();
    ASSERT_EQ(readEventFile(cut, file.c_str(), recordReport, &reports), 0);
    EXPECT_EQ(reports.size(), 1u);
    // The path has 300 characters, a slash and 299 letters; the first 259 are kept, and the
    // statement counts as applied, not refused.
    EXPECT_EQ(std::string(cut.batchFilePath), longPath.substr(0, 259));
}

TEST_F(ReadEventFileTest, AValueThatTheLogWouldShowKeepsItPrivate) {
    ScopedVariable token("TEMPOLET_TEST_TOKEN", "s3cret");
    ScopedVariable logs("TEMPOLET_TEST_LOGS", dir_.path().c_str());
    // `kept` is true where a value was put into a line whose text can reach the log. The LogFile
    // line is expanded too but exempt, and an unset name replaces nothing.
    const struct {
        const char* what;
        const char* line;
        bool kept;
    } cases[] = {
        {"an event", "\"Token\" All 06:00 \"curl -H %TEMPOLET_TEST_TOKEN%\" V", true},
        {"a refused event", "\"Token\" Xyz 06:00 %TEMPOLET_TEST_TOKEN%", true},
        {"the BatchFile", "BatchFile \"/bin/run %TEMPOLET_TEST_TOKEN%\"", true},
        {"an unknown statement", "Token %TEMPOLET_TEST_TOKEN%", true},
        {"the LogFile path", "LogFile %TEMPOLET_TEST_LOGS%/jobs.log", false},
        {"a name that is not set", "\"Token\" All 06:00 %TEMPOLET_TEST_UNSET%", false},
        {"no name", "\"Daily\" All 06:00 backup", false},
    };
    // Already when the line is reported: a complaint of it shows the value.
    struct Seen {
        const SchedulerConfig& config;
        bool keptAtReport = false;
    };
    // Captures nothing, so it converts to the plain function pointer LoadReporter; the
    // configuration is reached through `context` instead.
    const LoadReporter note = [](void* context, const LoadReport&) {
        auto* seen = static_cast<Seen*>(context);
        seen->keptAtReport = seen->config.logger.keptPrivate();
    };
    for (const auto& c : cases) {
        const std::string file = dir_.write("events.cfg", std::string(c.line) + "\n");
        // A new configuration for each case, so that a log kept private by one case cannot show up
        // in the next.
        SchedulerConfig config;
        Seen seen{config};
        ASSERT_EQ(readEventFile(config, file.c_str(), note, &seen), 0) << c.what;
        // The first check looks at the moment of the report, the second after the load; a loader
        // that protected the log only after reporting would fail the first.
        EXPECT_EQ(seen.keptAtReport, c.kept) << c.what;
        EXPECT_EQ(config.logger.keptPrivate(), c.kept) << c.what;
    }
}

TEST_F(ReadEventFileTest, MissingFileGivesMinusOneAndNoReport) {
    SchedulerConfig config;
    std::vector<Report> reports;
    std::string missing = dir_.file("missing.cfg");
    // Opening fails before any line is read, so the callback is never called.
    EXPECT_EQ(readEventFile(config, missing.c_str(), recordReport, &reports), -1);
    EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace tempolet
