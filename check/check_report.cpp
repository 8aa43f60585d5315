/*
 * Puts findings in line order and turns them into text. Each source added to a merge is asked at
 * once for its first finding, which waits in its part. Taking the next one picks the lowest
 * waiting line and then refills that part from its source, so one finding per source is held
 * ahead.
 */
#include "check/check_report.h"

#include <algorithm>
#include <memory>

#include "support/control_text.h"

namespace tempolet {

void sortByLine(std::vector<LineReport>& reports) {
    std::stable_sort(reports.begin(), reports.end(),
                     [](const LineReport& a, const LineReport& b) { return a.line < b.line; });
}

// A line's text may hold control bytes (from the file, or a %NAME% value):
// shown escaped, each report stays one line that cannot act on the terminal.
void appendReport(const LineReport& report, std::string& text) {
    text += escapeControls(report.text) + "\n";
    if (!report.detail.empty()) {
        text += "    " + escapeControls(report.detail) + "\n";
    }
}

ReportSource reportsIn(const std::vector<LineReport>& reports) {
    return [&reports, next = std::size_t{0}](LineReport& report) mutable {
        if (next == reports.size()) {
            return false;
        }
        report = reports[next++];
        return true;
    };
}

void FindingMerge::add(Kind kind, std::vector<LineReport> reports) {
    if (!std::is_sorted(reports.begin(), reports.end(),
                        [](const LineReport& a, const LineReport& b) { return a.line < b.line; })) {
        sortByLine(reports);
    }
    // The copyable std::function shares the findings through the pointer, but each copy of it
    // counts its own position. As findings are moved out, only one copy can be drawn from.
    auto held = std::make_shared<std::vector<LineReport>>(std::move(reports));
    add(kind, [held, next = std::size_t{0}](LineReport& report) mutable {
        if (next == held->size()) {
            return false;
        }
        report = std::move((*held)[next++]);
        return true;
    });
}

void FindingMerge::add(Kind kind, ReportSource source) {
    parts_.push_back({kind, std::move(source), {}, false});
    Part& part = parts_.back();
    part.hasAhead = part.source(part.ahead);
}

bool FindingMerge::next(LineReport& report, Kind& kind) {
    Part* first = nullptr;
    for (Part& part : parts_) {
        if (part.hasAhead && (first == nullptr || part.ahead.line < first->ahead.line)) {
            first = &part;
        }
    }
    if (first == nullptr) {
        return false;
    }
    report = std::move(first->ahead);
    kind = first->kind;
    // Refilled only after the move above, since the source writes into the same `ahead`. A source
    // that gave false is not asked again.
    first->hasAhead = first->source(first->ahead);
    return true;
}

std::string formatReports(const std::vector<LineReport>& reports) {
    std::string text;
    for (const LineReport& report : reports) {
        appendReport(report, text);
    }
    return text;
}

}  // namespace tempolet
