#pragma once
// The event file as tempolet-check reads it: one pass of the scheduler's own
// loader, which fills the configuration, and what the checker keeps of the
// lines from the loader's reports.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "eventfile/loader.h"

namespace tempolet {

// The lines of the loaded events, in the order of the list: each one's
// number and its text as the reader delivered it (comments cut, tabs made
// blanks, %NAME% references expanded), the texts kept in one block.
class EventLines {
  public:
    void add(std::uint32_t number, std::string_view text);
    std::size_t size() const { return numbers_.size(); }
    // Of the event at `index` (from 0) of the list.
    std::uint32_t number(std::size_t index) const { return numbers_[index]; }
    std::string_view text(std::size_t index) const;

  private:
    std::vector<std::uint32_t> numbers_;
    std::vector<std::size_t> ends_;  // where each text ends in texts_
    std::string texts_;
};

// A line the loader refused, with what it said of it.
struct RefusedLine {
    LoadReportKind kind;  // errorInEvent, statementWithoutArgument or unknownStatement
    Statement statement;  // for statementWithoutArgument: which one
    std::uint32_t number;
    std::string text;    // the line as the reader delivered it
    std::string reason;  // for errorInEvent: the parser's
};

// The event file as the scheduler loads it, with the lines the checker names.
struct CheckedFile {
    std::unique_ptr<SchedulerConfig> config = std::make_unique<SchedulerConfig>();
    std::vector<RefusedLine> refused;  // in line order
    EventLines eventLines;             // one per event of config->events
    std::uint32_t logFileLine = 0;     // the LogFile statement in force; 0 when none
    std::uint32_t batchFileLine = 0;   // the BatchFile statement in force; 0 when none
    bool byteOrderMark = false;        // line 1 begins with the bytes EF BB BF
};

// Reads the event file at `path` into the fresh `file` with the scheduler's
// own loader, logging nothing and creating no file. Gives 0, or -1 when the
// file cannot be opened.
int readCheckedFile(const char* path, CheckedFile& file);

// The tokens of a line as the reader's and the parser's token extractor
// takes them, whole however long; an empty list for an empty line.
std::vector<std::string> tokensOf(std::string_view text);

// The fields of an event line, whole (the parser keeps 39 characters of the
// name, 79 of the command); missing ones are empty.
struct EventFields {
    std::string name;
    std::string rule;
    std::string time;
    std::string command;
};
EventFields eventFieldsOf(std::string_view text);

}  // namespace tempolet
