#include "app/command_execution.h"

#include <cstdio>

#include "app/scheduler_config.h"
#include "platform/command.h"
#include "schedule/event.h"

namespace tempolet {
namespace {

CommandRunner commandRunner = runCommandLine;

}  // namespace

void buildCommandLine(char (&buffer)[COMMAND_LINE_SIZE], const char* command, std::uint16_t flags) {
    if (flags & EVENT_VERBATIM) {
        std::snprintf(buffer, sizeof buffer, "%s", command);
        return;
    }
    const char* batchPath = currentConfig ? currentConfig->batchFilePath : "";
    std::snprintf(buffer, sizeof buffer, "%s %s", batchPath, command);
}

int runCommand(const char* line) {
    return commandRunner(line);
}

void setCommandRunner(CommandRunner runner) {
    commandRunner = runner ? runner : runCommandLine;
}

void executeEventCommand(const char* command, std::uint16_t flags) {
    char line[COMMAND_LINE_SIZE];
    buildCommandLine(line, command, flags);
    // The logger flushes the console, so the command's own output follows
    // this line in order.
    currentConfig->logger.logMessage(stdout, " Executing %s", line);
    runCommand(line);
}

}  // namespace tempolet
