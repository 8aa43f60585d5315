#include "check/check_report.h"

#include <algorithm>
#include <memory>

#include "check/analysis/slips.h"
#include "support/control_text.h"

namespace tempolet {
namespace {

std::string statementReason(const CheckedFile& file, const RefusedLine& line) {
    if (line.number == 1 && file.byteOrderMark) {
        return "the file begins with a byte-order mark (bytes EF BB BF), read as part of "
               "this line";
    }
    if (line.kind == LoadReportKind::statementWithoutArgument) {
        return std::string(statementKeyword(line.statement)) + ": expected a path, found nothing";
    }
    if (std::string slip = statementSlipReason(line.text); !slip.empty()) {
        return slip;
    }
    const std::vector<std::string> tokens = tokensOf(line.text);
    std::string reason = "statement: expected LogFile or BatchFile, found '" + tokens[0] + "'";
    // Four words or more look like an event whose name lost its quotes.
    if (tokens.size() >= 4) {
        reason += "; an event line begins with a double quote";
    }
    return reason;
}

// Why the loader refused `line`: the parser said it for an event line.
std::string reasonFor(const CheckedFile& file, const RefusedLine& line) {
    if (line.kind != LoadReportKind::errorInEvent) {
        return statementReason(file, line);
    }
    std::string slip = eventSlipReason(line.text, line.reason);
    return slip.empty() ? line.reason : slip;
}

std::string neverRunsReason(const Event& event) {
    if (event.dayMask == 0 && event.weekdayMask == 0) {
        return "rule: it names neither day numbers nor weekdays, and weeks only limit weekdays";
    }
    return "rule: none of its months has any of its days";
}

void reportNeverRuns(const CheckedFile& file, std::vector<LineReport>& reports) {
    for (const KeptLine& line : file.neverRuns) {
        reports.push_back(
            {line.number,
             "Line " + std::to_string(line.number) + ", Event never runs: " + line.text,
             neverRunsReason(*line.event)});
    }
}

}  // namespace

std::vector<LineReport> complaintsOf(const CheckedFile& file) {
    std::vector<LineReport> reports;
    for (const RefusedLine& line : file.refused) {
        const LoadReport report{line.kind, line.number, line.text.c_str(), line.statement,
                                nullptr,   nullptr,     nullptr,           false};
        reports.push_back({line.number, loadReportText(report), reasonFor(file, line)});
    }
    reportNeverRuns(file, reports);
    sortByLine(reports);
    return reports;
}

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
