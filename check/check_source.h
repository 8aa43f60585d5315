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
// number, whether a %NAME% reference was replaced in it and, when asked for,
// its text as the reader delivered it (comments cut, tabs made blanks, %NAME%
// references expanded), the texts kept in one block. A report on the listing
// needs only the numbers.
class EventLines {
  public:
    explicit EventLines(bool keepTexts = false) : keepTexts_(keepTexts) {}
    void add(std::uint32_t number, std::string_view text, bool expanded = false);
    std::size_t size() const { return numbers_.size(); }
    // Of the event at `index` (from 0) of the list.
    std::uint32_t number(std::size_t index) const { return numbers_[index]; }
    // Only when the texts are kept; else empty.
    std::string_view text(std::size_t index) const;
    bool expanded(std::size_t index) const { return expanded_[index]; }

  private:
    bool keepTexts_;
    std::vector<std::uint32_t> numbers_;
    std::vector<bool> expanded_;
    std::vector<std::size_t> ends_;  // where each text ends in texts_
    std::string texts_;
};

// A loaded line kept whole for its report.
struct KeptLine {
    std::uint32_t number;
    std::string text;    // as the reader delivered it
    const Event* event;  // in the configuration
};

// A line the loader refused, with what it said of it.
struct RefusedLine {
    LoadReportKind kind;  // errorInEvent, statementWithoutArgument or unknownStatement
    Statement statement;  // for statementWithoutArgument: which one
    std::uint32_t number;
    std::string text;    // the line as the reader delivered it
    std::string reason;  // for errorInEvent: the parser's
};

// A %NAME% reference that names no variable, left as written.
struct UnsetReference {
    std::uint32_t line;
    std::string name;
};

// The event file as the scheduler loads it, with the lines the checker names.
struct CheckedFile {
    // With `keepLineTexts` the event lines keep their texts (an export names them).
    explicit CheckedFile(bool keepLineTexts = false) : eventLines(keepLineTexts) {}

    std::unique_ptr<SchedulerConfig> config = std::make_unique<SchedulerConfig>();
    std::vector<RefusedLine> refused;             // in line order
    EventLines eventLines;                        // one per event of config->events
    std::vector<KeptLine> neverRuns;              // the events no date can match, in line order
    std::uint32_t logFileLine = 0;                // the LogFile statement in force; 0 when none
    std::uint32_t batchFileLine = 0;              // the BatchFile statement in force; 0 when none
    std::string logFileGiven;                     // its path whole, as the line gives it
    std::string batchFileGiven;                   // (the configuration keeps 259 characters)
    bool batchFileExpanded = false;               // a %NAME% value is in the BatchFile path
    bool byteOrderMark = false;                   // line 1 begins with the bytes EF BB BF
    std::vector<UnsetReference> unsetReferences;  // in line order, each name once a line
    std::vector<CutLine> cutLines;                // the lines read in pieces, in line order
};

// Is shown each event line as it is loaded, while its text is at hand: what
// a checker keeps of it is its own.
using EventLineVisitor = void (*)(void* context, std::uint32_t line, std::string_view text,
                                  const Event& event);

// Reads the event file at `path` into the fresh `file` with the scheduler's
// own loader, logging nothing and creating no file, and shows `visitor`, when
// given, each event line. Gives 0, or -1 when the file cannot be opened.
int readCheckedFile(const char* path, CheckedFile& file, EventLineVisitor visitor = nullptr,
                    void* context = nullptr);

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
