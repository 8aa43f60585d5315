#include "eventfile/loader.h"

#include "eventfile/config_reader.h"
#include "schedule/event_parser.h"

namespace tempolet {
namespace {

// Close the log file after every message; the console echo shows the time.
constexpr std::uint16_t kLoaderLogFlags = LOG_CLOSE_EACH | ECHO_TIME;
constexpr std::uint32_t kReaderBufferSize = 512;

// One pass over a file: the configuration being filled and where reports go.
struct Load {
    SchedulerConfig& config;
    ConfigReader& reader;
    LoadReporter reporter;
    void* context;
    bool reasons;
};

void report(const Load& load, LoadReportKind kind, const char* line,
            Statement statement = Statement::none, const char* reason = nullptr,
            const Event* event = nullptr) {
    // A value reaches the log in the lines of an event, in the BatchFile's
    // Executing lines, and in a complaint of its line; a LogFile statement's
    // only names the file.
    const bool namesLog =
        kind == LoadReportKind::statementApplied && statement == Statement::logFile;
    if (load.reader.lineExpanded() && !namesLog) {
        load.config.logger.keepPrivate();
    }
    const std::string& unset = load.reader.unsetNames();
    load.reporter(load.context,
                  {kind, load.reader.lineNumber(), line, statement, reason, event,
                   unset.empty() ? nullptr : unset.c_str(), load.reader.lineExpanded()});
}

void readEventLine(const Load& load, const char* line) {
    std::string why;
    if (parseEventLine(load.config.events, line, load.reasons ? &why : nullptr) != 0) {
        report(load, LoadReportKind::errorInEvent, line, Statement::none,
               load.reasons ? why.c_str() : nullptr);
    } else {
        // A parsed event is appended to the list, so the tail is this line's event.
        report(load, LoadReportKind::eventLoaded, line, Statement::none, nullptr,
               load.config.events.tail());
    }
}

// NAME ARGUMENT; anything behind the argument is ignored.
void readStatement(const Load& load, const char* line) {
    // The row is found before the argument is read, since the reader has one token buffer for
    // both.
    const StatementRow* row = findStatement(load.reader.nextToken());
    if (row == nullptr) {
        report(load, LoadReportKind::unknownStatement, line);
        return;
    }
    const char* argument = load.reader.nextToken();
    // Only a missing argument is refused; two quotes give an empty one, which is applied.
    if (!argument) {
        report(load, LoadReportKind::statementWithoutArgument, line, row->statement);
        return;
    }
    row->apply(load.config, argument);
    report(load, LoadReportKind::statementApplied, line, row->statement);
}

// A line that starts with a double quote is an event; any other, a statement.
void readLines(const Load& load) {
    while (const char* line = load.reader.nextLine()) {
        // The reader has skipped leading blanks, so an indented event is recognised too.
        if (line[0] == '"') {
            readEventLine(load, line);
        } else {
            readStatement(load, line);
        }
    }
}

// What a line report says of its line, behind "Line N, ".
const char* lineReportLabel(LoadReportKind kind) {
    switch (kind) {
        case LoadReportKind::errorInEvent:
            return "Error in Event";
        case LoadReportKind::statementWithoutArgument:
            return "Error";
        default:
            return "Unknown statement";
    }
}

}  // namespace

std::string loadReportText(const LoadReport& report) {
    const std::string number = std::to_string(report.line);
    switch (report.kind) {
        case LoadReportKind::eventLoaded:
            return "event loaded from line " + number;
        case LoadReportKind::statementApplied:
            return "statement applied from line " + number;
        default:
            return "Line " + number + ", " + lineReportLabel(report.kind) + ": " + report.text;
    }
}

int readEventFile(SchedulerConfig& config, const char* path, LoadReporter reporter, void* context,
                  bool reasons, std::vector<CutLine>* cutLines) {
    config.logger.configure(nullptr, nullptr, kLoaderLogFlags);
    ConfigReader reader(kReaderBufferSize);
    reader.keepUnsetNames(reasons);
    reader.keepCutLines(cutLines != nullptr);
    if (reader.open(path) != 0) {
        return -1;
    }
    readLines(Load{config, reader, reporter, context, reasons});
    reader.close();
    if (cutLines != nullptr) {
        *cutLines = reader.cutLines();
    }
    return 0;
}

}  // namespace tempolet
