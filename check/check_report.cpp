#include "check/check_report.h"

#include <algorithm>
#include <cstdio>

#include "schedule/event_parser.h"

namespace tempolet {
namespace {

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

void collectReport(void* context, char /*messageClass*/, const char* text) {
    auto* reports = static_cast<std::vector<LineReport>*>(context);
    unsigned line = 0;
    if (std::sscanf(text, "Line %u", &line) != 1) {
        line = 0;
    }
    reports->push_back({line, text, ""});
}

// The lines come in the order of their numbers.
const SourceLine* lineNumbered(const std::vector<SourceLine>& lines, std::uint32_t number) {
    auto found = std::lower_bound(
        lines.begin(), lines.end(), number,
        [](const SourceLine& line, std::uint32_t wanted) { return line.number < wanted; });
    return found != lines.end() && found->number == number ? &*found : nullptr;
}

std::string statementReason(const SourceLine& line) {
    if (line.number == 1 && line.text.starts_with(kByteOrderMark)) {
        return "the file begins with a byte-order mark (bytes EF BB BF), read as part of "
               "this line";
    }
    const std::vector<std::string> tokens = tokensOf(line.text);
    switch (kindOfLine(line.text)) {
        case LineKind::logFile:
            return "LogFile: expected a path, found nothing";
        case LineKind::batchFile:
            return "BatchFile: expected a path, found nothing";
        default:
            break;
    }
    std::string reason = "statement: expected LogFile or BatchFile, found '" + tokens[0] + "'";
    // Four words or more look like an event whose name lost its quotes.
    if (tokens.size() >= 4) {
        reason += "; an event line begins with a double quote";
    }
    return reason;
}

// Why the loader refused `line`: the parser says it for an event line.
std::string reasonFor(const SourceLine& line) {
    if (kindOfLine(line.text) != LineKind::event) {
        return statementReason(line);
    }
    EventList scratch;
    std::string why;
    parseEventLine(scratch, line.text.c_str(), &why);
    return why;
}

std::string neverRunsReason(const Event& event) {
    if (event.dayMask == 0 && event.weekdayMask == 0) {
        return "rule: it names neither day numbers nor weekdays, and weeks only limit weekdays";
    }
    return "rule: none of its months has any of its days";
}

void reportNeverRuns(const CheckedFile& file, std::vector<LineReport>& reports) {
    std::size_t index = 0;
    for (const Event* event = file.config->events.head(); event != nullptr;
         event = event->next, ++index) {
        if (eventCanEverMatch(*event)) {
            continue;
        }
        // The file would have to change between the two reads for an event to
        // have no line; it is then reported without one.
        const SourceLine fallback{0, event->name};
        const SourceLine& line =
            index < file.eventLines.size() ? *file.eventLines[index] : fallback;
        reports.push_back(
            {line.number,
             "Line " + std::to_string(line.number) + ", Event never runs: " + line.text,
             neverRunsReason(*event)});
    }
}

}  // namespace

int readCheckedFile(const char* path, CheckedFile& file) {
    file.loaderReports.clear();
    if (readEventFile(*file.config, path, collectReport, &file.loaderReports) != 0 ||
        readSourceLines(path, file.lines) != 0) {
        return -1;
    }
    file.eventLines = eventLinesOf(file.lines);
    return 0;
}

std::vector<LineReport> complaintsOf(const CheckedFile& file) {
    std::vector<LineReport> reports = file.loaderReports;
    for (LineReport& report : reports) {
        if (const SourceLine* line = lineNumbered(file.lines, report.line)) {
            report.detail = reasonFor(*line);
        }
    }
    reportNeverRuns(file, reports);
    sortByLine(reports);
    return reports;
}

void sortByLine(std::vector<LineReport>& reports) {
    std::stable_sort(reports.begin(), reports.end(),
                     [](const LineReport& a, const LineReport& b) { return a.line < b.line; });
}

std::string formatReports(const std::vector<LineReport>& reports) {
    std::string text;
    for (const LineReport& report : reports) {
        text += report.text + "\n";
        if (!report.detail.empty()) {
            text += "    " + report.detail + "\n";
        }
    }
    return text;
}

}  // namespace tempolet
