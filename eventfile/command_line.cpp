/*
 * Formats an event's line into the caller's array, where snprintf cuts whatever exceeds 519
 * characters and still ends it with a null.
 */
#include "eventfile/command_line.h"

#include <cstdio>

#include "schedule/event.h"

namespace tempolet {

void buildCommandLine(char (&buffer)[COMMAND_LINE_SIZE], const char* batchPath, const char* command,
                      std::uint16_t flags) {
    if (flags & EVENT_VERBATIM) {
        std::snprintf(buffer, sizeof buffer, "%s", command);
        return;
    }
    std::snprintf(buffer, sizeof buffer, "%s %s", batchPath, command);
}

}  // namespace tempolet
