#pragma once
// The scheduler's configuration: the one it runs on, and how it loads one.

#include <memory>

#include "eventfile/scheduler_config.h"

namespace tempolet {

// The current configuration; the program entry sets it, a reload replaces it.
extern std::unique_ptr<SchedulerConfig> currentConfig;

// The event file of the last load as an absolute path, symbolic links
// resolved; the path as given when it could not be resolved.
const char* currentEventFile();

// The scheduler's load, at start and at a reload: the reports are logged
// through the config's logger, and a file that cannot be opened is logged as
// "!Cannot Open" and gives -1, ending nothing, so that the scheduler lets go
// of its busy flag before it ends. A stop requested while a locked file was
// waited for is no failure: then `config` is left empty for the orderly end.
// Gives 0 otherwise.
int loadEventFile(SchedulerConfig& config, const char* path);

}  // namespace tempolet
