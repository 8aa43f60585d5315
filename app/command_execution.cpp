#include "app/command_execution.h"

#include <cstdio>

#include "app/current_config.h"
#include "platform/error_text.h"

namespace tempolet {

void buildCommandLine(char (&buffer)[COMMAND_LINE_SIZE], const char* command, std::uint16_t flags) {
    buildCommandLine(buffer, currentConfig ? currentConfig->batchFilePath : "", command, flags);
}

void executeEventCommand(const char* command, std::uint16_t flags) {
    char line[COMMAND_LINE_SIZE];
    buildCommandLine(line, command, flags);
    // The logger flushes the console, so the command's own output follows
    // this line in order.
    currentConfig->logger.logMessage(stdout, " Executing %s", line);
    // Without this line a run that never started would look like one that did.
    if (runCommand(line) == -1 && commandStartFailed()) {
        const char* reason = lastErrorText();
        currentConfig->logger.logMessage(stdout, " Cannot Start %s: %s", commandProcessor(),
                                         reason);
    }
}

}  // namespace tempolet
