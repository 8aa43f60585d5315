#pragma once
// Everything read from the event file, and its loading.

#include <memory>

#include "log/logger.h"
#include "schedule/event_list.h"

namespace tempolet {

struct SchedulerConfig {
    char batchFilePath[260] = {};  // from the last BatchFile statement; empty when none
    Logger logger;                 // the program's messages, to the log file and the console
    EventList events;              // the events of the file, in file order
};

// The current configuration; the program entry sets it, a reload replaces it.
extern std::unique_ptr<SchedulerConfig> currentConfig;

// Receives one report on a line of the event file: its message class ('|')
// and its text, e.g. "Line 7, Unknown statement: Foo bar".
using LineReporter = void (*)(void* context, char messageClass, const char* text);

// Fills a freshly constructed `config` from the event file at `path`,
// reporting each bad line through `reporter`. Gives 0, or -1 when the file
// cannot be opened (nothing reported then).
int readEventFile(SchedulerConfig& config, const char* path, LineReporter reporter, void* context);

// The scheduler's load: reports are logged through the config's logger, and a
// file that cannot be opened is logged as "!Cannot Open" and ends the process
// with exit code 2, unless a stop was requested while a locked file was
// waited for: then `config` is left empty for the orderly end.
void loadEventFile(SchedulerConfig& config, const char* path);

}  // namespace tempolet
