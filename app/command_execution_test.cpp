#include "app/command_execution.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "app/scheduler_config.h"
#include "schedule/event.h"
#include "support/bounded_copy.h"
#include "tests/support/fake_commands.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// A current configuration with the given batch path, dropped afterwards.
class CurrentConfig {
  public:
    explicit CurrentConfig(const std::string& batchPath) {
        currentConfig = std::make_unique<SchedulerConfig>();
        BoundedCopy(currentConfig->batchFilePath, batchPath.c_str(),
                    sizeof currentConfig->batchFilePath);
    }
    ~CurrentConfig() { currentConfig.reset(); }
};

std::string lineFor(const char* command, std::uint16_t flags) {
    char line[COMMAND_LINE_SIZE];
    buildCommandLine(line, command, flags);
    return line;
}

TEST(BuildCommandLine, VerbatimOrBehindTheBatchPath) {
    struct Case {
        const char* batchPath;
        const char* command;
        std::uint16_t flags;
        const char* expected;
    };
    const Case cases[] = {
        {"/usr/local/bin/run.sh", "backup full", 0, "/usr/local/bin/run.sh backup full"},
        {"", "backup full", 0, " backup full"},
        {"/usr/local/bin/run.sh", "echo hi > out.txt", EVENT_VERBATIM, "echo hi > out.txt"},
        {"", "date", EVENT_VERBATIM, "date"},
    };
    for (const Case& c : cases) {
        CurrentConfig config(c.batchPath);
        EXPECT_EQ(lineFor(c.command, c.flags), c.expected) << c.batchPath << " / " << c.command;
    }
}

TEST(BuildCommandLine, LongestLineFitsWhole) {
    const std::string batchPath(259, 'b');
    const std::string command(79, 'c');
    CurrentConfig config(batchPath);
    EXPECT_EQ(lineFor(command.c_str(), 0), batchPath + " " + command);
}

// What the fake command processor saw when it was started.
struct RunRecord {
    int calls = 0;
    std::string line;
    std::string logAtStart;
    std::string logPath;
};
RunRecord record;

int recordRun(const char* line, CommandStartFailure*) {
    ++record.calls;
    record.line = line;
    std::ifstream log(record.logPath, std::ios::binary);
    record.logAtStart.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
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
    executeEventCommand("two words", 0);
    std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.line, "/opt/batch.sh two words");
    EXPECT_NE(record.logAtStart.find("TPLT Executing /opt/batch.sh two words\r\n"),
              std::string::npos)
        << record.logAtStart;
    EXPECT_NE(console.find(" Executing /opt/batch.sh two words\n"), std::string::npos) << console;
}

// Runners that cannot start the processor: one that says why, one that cannot.
int failToStart(const char*, CommandStartFailure* failure) {
    std::snprintf(failure->processor, sizeof failure->processor, "/bin/sh");
    std::snprintf(failure->reason, sizeof failure->reason, "Too many open files");
    return -1;
}
int failWithoutReason(const char*, CommandStartFailure*) {
    return -1;
}

TEST(ExecuteEventCommand, AProcessorThatCannotStartIsReportedAfterTheLine) {
    const std::pair<FakeCommands::Action, const char*> cases[] = {
        {failToStart, "Executing x\nCannot Start /bin/sh: Too many open files\n"},
        {failWithoutReason, "Executing x\n"},
        {recordRun, "Executing x\n"},  // 7, a command that failed: not the scheduler's to say
    };
    for (const auto& [runner, expected] : cases) {
        CurrentConfig config("");  // no log file; the echo is the bare message
        FakeCommands commands;
        commands.onRun(runner);
        testing::internal::CaptureStdout();
        executeEventCommand("x", EVENT_VERBATIM);
        std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(console, expected);
    }
}

}  // namespace
}  // namespace tempolet
