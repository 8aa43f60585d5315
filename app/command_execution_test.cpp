/*
 * Runs executeEventCommand against a fake command processor and checks the line it is handed, the
 * log and console output around it, and the environment variables that go with it. Each test first
 * installs a global configuration, because the code under test reads currentConfig rather than
 * taking it as an argument. The runner functions stand in for the processor: their return value
 * and errno decide whether a failed start is reported. One of them also copies the log file while
 * the command is "running", which proves the order of logging and starting.
 */
#include "app/command_execution.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/current_config.h"
#include "schedule/event.h"
#include "support/bounded_copy.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_commands.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// A current configuration with the given batch path, dropped afterwards.
class CurrentConfig {
  public:
    // Replaces the global configuration, and the destructor empties it, so two of these must not
    // overlap in one scope.
    explicit CurrentConfig(const std::string& batchPath) {
        currentConfig = std::make_unique<SchedulerConfig>();
        BoundedCopy(currentConfig->batchFilePath, batchPath.c_str(),
                    sizeof currentConfig->batchFilePath);
    }
    ~CurrentConfig() { currentConfig.reset(); }
};

// What the fake command processor saw when it was started.
struct RunRecord {
    int calls = 0;
    std::string line;
    std::string logAtStart;
    std::string logPath;
};
// Global because a runner receives only the command line; it outlives a test, so a test that reads
// it resets it first.
RunRecord record;

int recordRun(const char* line) {
    ++record.calls;
    record.line = line;
    // Binary mode keeps the "\r\n" that the log assertion looks for.
    std::ifstream log(record.logPath, std::ios::binary);
    record.logAtStart.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    // Anything but -1 counts as started, so no " Cannot Start" line follows.
    return 7;
}

TEST(ExecuteEventCommand, LogsTheLineBeforeTheCommandStarts) {
    ScratchDirectory dir;
    record = RunRecord{};
    record.logPath = dir.file("run.log");
    CurrentConfig config("/opt/batch.sh");
    currentConfig->logger.configure(record.logPath.c_str(), "TPLT", LOG_CLOSE_EACH | ECHO_TIME);
    FakeCommands commands;
    commands.onRun(recordRun);

    testing::internal::CaptureStdout();
    executeEventCommand("two words", 0, EventOrigin{});
    std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.line, "/opt/batch.sh two words");
    EXPECT_NE(record.logAtStart.find("TPLT Executing /opt/batch.sh two words\r\n"),
              std::string::npos)
        << record.logAtStart;
    EXPECT_NE(console.find(" Executing /opt/batch.sh two words\n"), std::string::npos) << console;
}

// Runners that cannot start the processor: one that says why, one that cannot.
int failToStart(const char*) {
    // executeEventCommand asks for the reason only after -1, and the expected text is the system's
    // message for this errno.
    errno = EMFILE;
    return -1;
}
int failWithoutReason(const char*) {
    errno = ECHILD;  // started, but not waited for
    return -1;
}

TEST(ExecuteEventCommand, AProcessorThatCannotStartIsReportedAfterTheLine) {
    const std::pair<FakeCommands::Action, const char*> cases[] = {
        {failToStart, "Executing x\nCannot Start /bin/sh: Too many open files\n"},
        {failWithoutReason, "Executing x\n"},
        {recordRun, "Executing x\n"},  // 7, a command that failed: not the scheduler's to say
    };
    // The expected text names /bin/sh, so a COMSPEC from the surrounding environment must not
    // reach this test.
    ScopedVariable comspec("COMSPEC", nullptr);
    for (const auto& [runner, expected] : cases) {
        CurrentConfig config("");  // no log file; the echo is the bare message
        FakeCommands commands;
        commands.onRun(runner);
        testing::internal::CaptureStdout();
        executeEventCommand("x", EVENT_VERBATIM, EventOrigin{});
        std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(console, expected);
    }
}

// The command learns which event it runs for, and when it was due: a run by
// hand has no due moment.
TEST(ExecuteEventCommand, GivesTheCommandItsEventsVariables) {
    // Berlin clocks jump from 02:00 to 03:00 on 2024-03-31, so the due time below is the first
    // moment of summer time and carries +0200, not +0100.
    ScopedTimeZone zone(berlinZone());
    CurrentConfig config("");
    FakeCommands commands;
    testing::internal::CaptureStdout();
    executeEventCommand("x", EVENT_VERBATIM,
                        EventOrigin{"Nightly backup", 3, "/srv/jobs/events.cfg", true,
                                    localTime("2024-03-31 03:00:00")});
    // With `scheduled` false the due value 0 is never formatted; the variable is still passed, but
    // empty.
    executeEventCommand("x", EVENT_VERBATIM, EventOrigin{"", 12, "/srv/jobs/events.cfg", false, 0});
    testing::internal::GetCapturedStdout();
    using Variables = std::vector<std::string>;
    // Fatal on a mismatch, since the checks below index both entries, one for each run.
    ASSERT_EQ(commands.variables().size(), 2u);
    EXPECT_EQ(commands.variables()[0],
              (Variables{"TEMPOLET_EVENT_NAME=Nightly backup", "TEMPOLET_EVENT_NUMBER=3",
                         "TEMPOLET_EVENT_FILE=/srv/jobs/events.cfg",
                         "TEMPOLET_EVENT_DUE=2024-03-31T03:00:00+0200"}));
    EXPECT_EQ(commands.variables()[1],
              (Variables{"TEMPOLET_EVENT_NAME=", "TEMPOLET_EVENT_NUMBER=12",
                         "TEMPOLET_EVENT_FILE=/srv/jobs/events.cfg", "TEMPOLET_EVENT_DUE="}));
}

}  // namespace
}  // namespace tempolet
