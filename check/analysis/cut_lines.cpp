/*
 * Turns the cuts recorded in a checked file into warnings, one for each cut line, and can merge
 * these into reports that already exist. Two numberings meet here: the file's own line numbers,
 * and the reader's, which run ahead by one for every cut. A warning is placed by the reader's
 * number and names the file's own in its text.
 */
#include "check/analysis/cut_lines.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace tempolet {
namespace {

// "after its byte 511", "twice, after its bytes 511 and 1022", "3 times, the
// first after its byte 511 and the last after its byte 1533".
std::string whereCut(const CutLine& cut) {
    const std::string first = std::to_string(cut.firstCut);
    const std::string last = std::to_string(cut.lastCut);
    if (cut.cuts == 1) {
        return "after its byte " + first;
    }
    if (cut.cuts == 2) {
        return "twice, after its bytes " + first + " and " + last;
    }
    return std::to_string(cut.cuts) + " times, the first after its byte " + first +
           " and the last after its byte " + last;
}

std::string restRead(const CutLine& cut) {
    const std::string next = std::to_string(cut.line + 1);
    if (cut.cuts == 1) {
        return "what follows is read as line " + next + ", a line of its own";
    }
    return "what follows each cut is read as a line of its own, lines " + next +
           (cut.cuts == 2 ? " and " : " to ") + std::to_string(cut.line + cut.cuts);
}

LineReport warningOn(const CutLine& cut) {
    // The lines below are numbered by the reader's count, one more per cut.
    const std::uint32_t shift = cut.line + cut.cuts - cut.physicalLine;
    return warningAt(cut.line,
                     "line " + std::to_string(cut.physicalLine) + " of the file is cut " +
                         whereCut(cut) +
                         ", for tempolet reads at most 511 characters at a time: " + restRead(cut),
                     "break it into lines of at most 510 bytes: what follows a cut is read "
                     "even after a ';', and the line numbers tempolet gives below are " +
                         std::to_string(shift) + " higher than the file's");
}

}  // namespace

std::vector<LineReport> cutLineWarnings(const CheckedFile& file) {
    std::vector<LineReport> warnings;
    warnings.reserve(file.cutLines.size());
    for (const CutLine& cut : file.cutLines) {
        warnings.push_back(warningOn(cut));
    }
    return warnings;
}

std::vector<LineReport> withCutLineWarnings(const std::vector<LineReport>& reports,
                                            const CheckedFile& file) {
    const std::vector<LineReport> cuts = cutLineWarnings(file);
    std::vector<LineReport> merged;
    merged.reserve(reports.size() + cuts.size());
    // Both inputs must already be in line order. For equal lines std::merge takes from the first
    // range first, which puts a line's own reports before its cut warning; swapping the ranges
    // would reverse that.
    std::merge(reports.begin(), reports.end(), cuts.begin(), cuts.end(), std::back_inserter(merged),
               [](const LineReport& a, const LineReport& b) { return a.line < b.line; });
    return merged;
}

}  // namespace tempolet
