#include "app/command_execution.h"

#include <cstdio>

#include "app/current_config.h"

namespace tempolet {
namespace {

CommandRunner commandRunner = runCommandLine;

}  // namespace

void buildCommandLine(char (&buffer)[COMMAND_LINE_SIZE], const char* command, std::uint16_t flags) {
    buildCommandLine(buffer, currentConfig ? currentConfig->batchFilePath : "", command, flags);
}

int runCommand(const char* line, CommandStartFailure* failure) {
    return commandRunner(line, failure);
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
    CommandStartFailure failure;
    // Without this line a run that never started would look like one that did.
    if (runCommand(line, &failure) == -1 && failure.reason[0] != '\0') {
        currentConfig->logger.logMessage(stdout, " Cannot Start %s: %s", failure.processor,
                                         failure.reason);
    }
}

}  // namespace tempolet
