#include "app/scheduler_config.h"

#include <cstdio>

#include "platform/process.h"
#include "platform/signals.h"
#include "schedule/event_parser.h"
#include "support/ascii_case.h"
#include "support/bounded_copy.h"
#include "support/config_reader.h"

namespace tempolet {

std::unique_ptr<SchedulerConfig> currentConfig;

namespace {

// Close the log file after every message; the console echo shows the time.
constexpr std::uint16_t kLoaderLogFlags = LOG_CLOSE_EACH | ECHO_TIME;
constexpr std::uint32_t kReaderBufferSize = 512;
// Room for the longest report: "Line 4294967295, Unknown statement: " and a
// line of up to 511 characters.
constexpr std::size_t kReportSize = 600;

// One pass over a file: the configuration being filled and where reports go.
struct Load {
    SchedulerConfig& config;
    ConfigReader& reader;
    LineReporter reporter;
    void* context;
};

// Reports `line` with its line number behind `what` ("Error in Event", ...).
void reportLine(const Load& load, const char* what, const char* line) {
    char text[kReportSize];
    std::snprintf(text, sizeof text, "Line %u, %s: %s", load.reader.lineNumber(), what, line);
    load.reporter(load.context, '|', text);
}

void readEventLine(const Load& load, const char* line) {
    if (parseEventLine(load.config.events, line) != 0) {
        reportLine(load, "Error in Event", line);
    }
}

// LogFile PATH and BatchFile PATH; anything behind the argument is ignored.
void readStatement(const Load& load, const char* line) {
    const char* name = load.reader.nextToken();
    bool isLogFile = name && equalsIgnoringCase(name, "LogFile");
    bool isBatchFile = name && equalsIgnoringCase(name, "BatchFile");
    if (!isLogFile && !isBatchFile) {
        reportLine(load, "Unknown statement", line);
        return;
    }
    const char* argument = load.reader.nextToken();
    if (!argument) {
        reportLine(load, "Error", line);
    } else if (isLogFile) {
        load.config.logger.configure(argument, "TPLT", 0);
    } else {
        BoundedCopy(load.config.batchFilePath, argument, sizeof load.config.batchFilePath);
    }
}

// A line that starts with a double quote is an event; any other, a statement.
void readLines(const Load& load) {
    while (const char* line = load.reader.nextLine()) {
        if (line[0] == '"') {
            readEventLine(load, line);
        } else {
            readStatement(load, line);
        }
    }
}

// Line reports of the scheduler all have class '|'; the text is an argument,
// never part of the format.
void logLineReport(void* context, char /*messageClass*/, const char* text) {
    static_cast<SchedulerConfig*>(context)->logger.logMessage(stdout, "|%s", text);
}

}  // namespace

int readEventFile(SchedulerConfig& config, const char* path, LineReporter reporter, void* context) {
    config.logger.configure(nullptr, nullptr, kLoaderLogFlags);
    ConfigReader reader(kReaderBufferSize);
    if (reader.open(path) != 0) {
        return -1;
    }
    readLines(Load{config, reader, reporter, context});
    reader.close();
    return 0;
}

void loadEventFile(SchedulerConfig& config, const char* path) {
    // A stop during the waits for a locked file is no failure of the file: the
    // main loop ends the program in order, with what was loaded (nothing).
    if (readEventFile(config, path, logLineReport, &config) != 0 && !stopRequested()) {
        config.logger.logMessage(stdout, "!Cannot Open %s", path);
        exitProcess(2);
    }
}

}  // namespace tempolet
