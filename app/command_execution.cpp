#include "app/command_execution.h"

#include <cstdio>
#include <string>

#include "app/current_config.h"
#include "eventfile/published_state.h"
#include "platform/clock.h"
#include "platform/error_text.h"
#include "support/timestamp.h"

namespace tempolet {

void executeEventCommand(const char* command, std::uint16_t flags, const EventOrigin& origin) {
    char line[COMMAND_LINE_SIZE];
    buildCommandLine(line, currentConfig->batchFilePath, command, flags);
    const std::string assignments[] = {
        std::string("TEMPOLET_EVENT_NAME=") + origin.name,
        "TEMPOLET_EVENT_NUMBER=" + std::to_string(origin.number),
        std::string("TEMPOLET_EVENT_FILE=") + origin.file,
        "TEMPOLET_EVENT_DUE=" + (origin.scheduled ? isoLocalTime(origin.due) : std::string()),
    };
    const char* variables[] = {assignments[0].c_str(), assignments[1].c_str(),
                               assignments[2].c_str(), assignments[3].c_str(), nullptr};
    // The logger flushes the console, so the command's own output follows
    // this line in order.
    currentConfig->logger.logMessage(stdout, " Executing %s", line);
    publishRunStart(origin.number, origin.name, currentTime(), origin.scheduled);
    // Without this line a run that never started would look like one that did.
    if (runCommand(line, variables) == -1 && commandStartFailed()) {
        const char* reason = lastErrorText();
        currentConfig->logger.logMessage(stdout, " Cannot Start %s: %s", commandProcessor(),
                                         reason);
    }
    publishRunEnd();
}

}  // namespace tempolet
