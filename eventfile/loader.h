#pragma once
// Loading an event file into a configuration, line by line, with a report on
// every line. It ends nothing and logs nothing itself: each program decides
// what a report means to it.

#include <cstdint>
#include <string>
#include <vector>

#include "eventfile/config_reader.h"
#include "eventfile/scheduler_config.h"
#include "eventfile/statements.h"

namespace tempolet {

// What the loader found in a line: the scheduler logs the first three kinds.
enum class LoadReportKind {
    errorInEvent,              // the parser refused an event line
    statementWithoutArgument,  // LogFile or BatchFile with nothing behind it
    unknownStatement,          // any other statement
    eventLoaded,               // the line's event has just become the last of the list
    statementApplied,          // LogFile or BatchFile took effect
};

// One report of the loader, valid for the call that receives it.
struct LoadReport {
    LoadReportKind kind;
    std::uint32_t line;   // its physical line number, from 1
    const char* text;     // the line as the reader delivered it
    Statement statement;  // which one, for statementWithoutArgument and statementApplied
    const char* reason;   // errorInEvent, when reasons are asked for: which field the parser
                          // refused and why; else null
    const Event* event;   // eventLoaded: the event just appended; else null
    const char* unset;    // when reasons are asked for: the names of the line's %NAME%
                          // references that name no variable, each followed by a blank;
                          // else, or when there are none, null
    bool expanded;        // a %NAME% reference of the line was replaced by a value
};

// Receives each report, in the order of the lines.
using LoadReporter = void (*)(void* context, const LoadReport& report);

// The text of `report`: what the scheduler logs for the first three kinds
// ("Line 7, Unknown statement: Foo bar", ...), and
// "event loaded from line 7" or "statement applied from line 7".
std::string loadReportText(const LoadReport& report);

// Fills a freshly constructed `config` from the event file at `path`, giving
// `reporter` a report for every line it loads or refuses. With `reasons`,
// the parser is asked why it refuses a line. With `cutLines`, the lines that
// the reader read in pieces go there, in the order of the file. A line with a
// %NAME% value that the log would show (any but an applied LogFile statement)
// keeps the log from other users (Logger::keepPrivate), before its report.
// Gives 0, or -1 when the file cannot be opened (then nothing is reported).
int readEventFile(SchedulerConfig& config, const char* path, LoadReporter reporter, void* context,
                  bool reasons = false, std::vector<CutLine>* cutLines = nullptr);

}  // namespace tempolet
