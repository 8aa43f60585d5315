#include "app/current_config.h"

#include <cstdio>
#include <string>

#include "eventfile/loader.h"
#include "eventfile/published_state.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/file_stamp.h"
#include "platform/signals.h"

namespace tempolet {

std::unique_ptr<SchedulerConfig> currentConfig;

namespace {

std::string eventFile;

// The line's text is an argument, never part of the format.
void logReport(void* context, const LoadReport& report) {
    Logger& logger = static_cast<SchedulerConfig*>(context)->logger;
    switch (report.kind) {
        case LoadReportKind::eventLoaded:
        case LoadReportKind::statementApplied:
            return;
        default:
            logger.logMessage(stdout, "|%s", loadReportText(report).c_str());
    }
}

}  // namespace

const char* currentEventFile() {
    return eventFile.c_str();
}

int loadEventFile(SchedulerConfig& config, const char* path) {
    // Again at each load: a symbolic link may name another file by now.
    if (resolvePath(path, eventFile) != 0) {
        eventFile = path;
    }
    // Before the reading, so that tempolet-check sees a change made during it.
    FileStamp stamp;
    fileStampOf(path, stamp);
    // A stop during the waits for a locked file is no failure of the file:
    // the main loop ends the program in order, with what was loaded (nothing).
    if (readEventFile(config, path, logReport, &config) != 0 && !stopRequested()) {
        config.logger.logMessage(stdout, "!Cannot Open %s", path);
        return -1;
    }
    publishLoad(config, stamp, currentTime());
    return 0;
}

}  // namespace tempolet
