/*
 * Builds one list, in line order, from two kinds of trouble: lines the loader refused and loaded
 * events that can never run. A refused line gets its reason from reasonFor, which prefers a
 * recognised slip to the parser's own words and hands lines that are not events to
 * statementReason. The CheckedFile must be filled beforehand and is only read here.
 */
#include "check/analysis/complaints.h"

#include "check/analysis/slips.h"
#include "check/check_report.h"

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
    std::string reason = notAStatementReason(tokens[0]);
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
    // Rule "|,1" sets a week but leaves both masks 0; "30|31-Feb" has days and gets the other
    // reason.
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

}  // namespace tempolet
