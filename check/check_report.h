#pragma once
// Findings on the lines of an event file, written as text and taken from many
// sources in line order.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "check/check_finding.h"
#include "check/check_source.h"

namespace tempolet {

// Orders findings by line, keeping the order of those on one line.
void sortByLine(std::vector<LineReport>& reports);

// Each finding on a line of its own, with its reason or mending indented on
// the line below.
std::string formatReports(const std::vector<LineReport>& reports);
void appendReport(const LineReport& report, std::string& text);

// Gives findings one at a time, in line order; false when there are none left.
using ReportSource = std::function<bool(LineReport& report)>;

// Gives copies of `reports`, which are in line order and must outlive it.
ReportSource reportsIn(const std::vector<LineReport>& reports);

// The findings of many sources as one stream in line order, taken one at a
// time: a source may make its findings as they are asked for, so that they
// need not all be held. On one line, the findings of the source added first
// come first, and those of one source keep their order.
class FindingMerge {
  public:
    enum class Kind { complaint, warning };

    // Findings held whole; put in line order here if they are not.
    void add(Kind kind, std::vector<LineReport> reports);
    void add(Kind kind, ReportSource source);
    // The next finding and its kind; false when all have been given.
    bool next(LineReport& report, Kind& kind);

  private:
    struct Part {
        Kind kind;
        ReportSource source;
        LineReport ahead;  // the source's next finding, when `hasAhead`
        bool hasAhead = false;
    };
    std::vector<Part> parts_;
};

}  // namespace tempolet
