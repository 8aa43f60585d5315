#pragma once
// The warnings of tempolet-check: lines that load, but will not do what
// their author meant. Each names its line, says what will happen and, below,
// how to mend it.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_report.h"

namespace tempolet {

// The warnings on the event lines one by one, taken as the lines are loaded
// (an EventLineVisitor: pass it with a LineWarnings to readCheckedFile): a
// name or command that will be cut, text behind the time of day that is
// ignored, a week list that limits nothing.
struct LineWarnings {
    std::vector<LineReport> warnings;  // in line order
    static void visit(void* context, std::uint32_t line, std::string_view text, const Event& event);
};

// Adds every warning on the file to `merge`, each source in line order: those
// of `lines`, a byte-order mark, a file without events, the lines the reader
// reads in pieces (see cut_lines.h), the events that run
// late behind one above them (see late_order.h), the paths (see
// paths.h) and the clock changes of the twelve months from `start`
// (see clock_changes.h). `eventPath` is the event file as given, null
// for standard input. `file` and `lines` must outlive the merge.
void addWarnings(FindingMerge& merge, const CheckedFile& file, const LineWarnings& lines,
                 std::time_t start, const char* eventPath);

// The same warnings, all of them, in line order.
std::vector<LineReport> warningsOf(const CheckedFile& file, const LineWarnings& lines,
                                   std::time_t start, const char* eventPath);

}  // namespace tempolet
