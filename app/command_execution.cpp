#include "app/command_execution.h"

#include <cstdio>

#include "app/scheduler_config.h"
#include "schedule/event.h"

namespace tempolet {

void buildCommandLine(char (&buffer)[COMMAND_LINE_SIZE], const char* command, std::uint16_t flags) {
    buildCommandLine(buffer, currentConfig ? currentConfig->batchFilePath : "", command, flags);
}

void buildCommandLine(char (&buffer)[COMMAND_LINE_SIZE], const char* batchPath, const char* command,
                      std::uint16_t flags) {
    if (flags & EVENT_VERBATIM) {
        std::snprintf(buffer, sizeof buffer, "%s", command);
        return;
    }
    std::snprintf(buffer, sizeof buffer, "%s %s", batchPath, command);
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
