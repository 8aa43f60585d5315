#pragma once
// The event file as written, line by line, as tempolet-check needs it beside
// the loaded configuration: the text of each line, what the loader takes it
// for, and the full fields of event lines before the parser cuts them.

#include <cstdint>
#include <string>
#include <vector>

namespace tempolet {

// One line as the scheduler's reader delivers it: comments cut, tabs made
// blanks, %NAME% references expanded.
struct SourceLine {
    std::uint32_t number;  // its physical line number
    std::string text;
};

// What the loader takes a line for.
enum class LineKind {
    event,      // it begins with a double quote
    logFile,    // a LogFile statement
    batchFile,  // a BatchFile statement
    unknown,    // any other statement
};

// Every line of the event file at `path` that the reader delivers, in order.
// Gives 0, or -1 when the file cannot be opened.
int readSourceLines(const char* path, std::vector<SourceLine>& lines);

LineKind kindOfLine(const std::string& text);

// The tokens of a line as the reader's and the parser's token extractor
// takes them, whole however long; an empty list for an empty line.
std::vector<std::string> tokensOf(const std::string& text);

// The fields of an event line, whole (the parser keeps 39 characters of the
// name, 79 of the command); missing ones are empty.
struct EventFields {
    std::string name;
    std::string rule;
    std::string time;
    std::string command;
};
EventFields eventFieldsOf(const std::string& text);

// For each event of the loaded list, in order, the line it was parsed from.
std::vector<const SourceLine*> eventLinesOf(const std::vector<SourceLine>& lines);

// The line of the last statement of `kind` with an argument, the one in
// force; null when there is none.
const SourceLine* statementInForce(const std::vector<SourceLine>& lines, LineKind kind);

}  // namespace tempolet
