/*
 * Collects what the checker keeps of an event file while the scheduler's loader reads it.
 * readCheckedFile hands readEventFile a callback and a Reading, and collectReport sorts each
 * report into the CheckedFile: loaded events, statements in force, refused lines and unset names.
 * Texts worth keeping are copied there, while event pointers go on pointing into the
 * configuration. The token functions below give other checks the fields of a line whole.
 */
#include "check/check_source.h"

#include <algorithm>

#include "schedule/event_list.h"
#include "support/token.h"

namespace tempolet {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Reading {
    CheckedFile& file;
    EventLineVisitor visitor;
    void* context;
};

void collectEvent(const Reading& reading, const LoadReport& report) {
    CheckedFile& file = reading.file;
    // Added before the test below, also for an event that never runs, so that index i here stays
    // event i of the list.
    file.eventLines.add(report.line, report.text, report.expanded);
    if (!eventCanEverMatch(*report.event)) {
        file.neverRuns.push_back({report.line, report.text, report.event});
    }
    if (reading.visitor != nullptr) {
        reading.visitor(reading.context, report.line, report.text, *report.event);
    }
}

void collectUnset(CheckedFile& file, std::uint32_t line, std::string_view names) {
    // Entries from here on belong to this line: a name repeated in it is kept once, but the same
    // name on a later line gets its own entry.
    const std::size_t first = file.unsetReferences.size();
    // A name counts only with a blank after it: "A B A " gives A, then B, and drops the second A.
    for (std::size_t blank; (blank = names.find(' ')) != std::string_view::npos;
         names.remove_prefix(blank + 1)) {
        const std::string name(names.substr(0, blank));
        const auto seen = std::find_if(
            file.unsetReferences.begin() + static_cast<std::ptrdiff_t>(first),
            file.unsetReferences.end(), [&](const UnsetReference& r) { return r.name == name; });
        if (seen == file.unsetReferences.end()) {
            file.unsetReferences.push_back({line, name});
        }
    }
}

// Every line the reader delivers gets one report, so the file is seen whole.
void collectReport(void* context, const LoadReport& report) {
    const Reading& reading = *static_cast<const Reading*>(context);
    CheckedFile& file = reading.file;
    if (report.unset != nullptr) {
        collectUnset(file, report.line, report.unset);
    }
    if (report.line == 1 && std::string_view(report.text).starts_with(kByteOrderMark)) {
        file.byteOrderMark = true;
    }
    switch (report.kind) {
        case LoadReportKind::eventLoaded:
            collectEvent(reading, report);
            break;
        case LoadReportKind::statementApplied: {
            // A later statement of the same kind overwrites line and path, so the last one applied
            // stays in force. at(1) is the argument and throws if the line has no second token.
            const bool log = report.statement == Statement::logFile;
            (log ? file.logFileLine : file.batchFileLine) = report.line;
            (log ? file.logFileGiven : file.batchFileGiven) = tokensOf(report.text).at(1);
            if (!log) {
                file.batchFileExpanded = report.expanded;
            }
            break;
        }
        default:
            file.refused.push_back({report.kind, report.statement, report.line, report.text,
                                    report.reason != nullptr ? report.reason : ""});
    }
}

// The next token from `cursor`, whole; moves the cursor past it.
std::string nextToken(const char*& cursor) {
    // Without a buffer the call only measures; the second needs the same start, and one place more
    // for the closing NUL.
    const int whole = extractToken(cursor, nullptr, 0, 0, nullptr);
    std::vector<char> buffer(static_cast<std::size_t>(whole) + 1);
    const int length = extractToken(cursor, buffer.data(), buffer.size(), 0, nullptr);
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

void EventLines::add(std::uint32_t number, std::string_view text, bool expanded) {
    numbers_.push_back(number);
    expanded_.push_back(expanded);
    if (keepTexts_) {
        texts_ += text;
        ends_.push_back(texts_.size());
    }
}

std::string_view EventLines::text(std::size_t index) const {
    if (!keepTexts_) {
        return {};
    }
    // Texts lie end to end: "ab" and "cde" give ends 2 and 5, so index 1 starts at 2 with length
    // 3. The view holds until the next add, which may move the block.
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(texts_).substr(start, ends_[index] - start);
}

int readCheckedFile(const char* path, CheckedFile& file, EventLineVisitor visitor, void* context) {
    Reading reading{file, visitor, context};
    return readEventFile(*file.config, path, collectReport, &reading, true, &file.cutLines);
}

std::vector<std::string> tokensOf(std::string_view text) {
    const std::string line(text);  // the extractor wants the end of the text marked
    std::vector<std::string> tokens;
    const char* cursor = line.c_str();
    while (*cursor != '\0') {
        tokens.push_back(nextToken(cursor));
    }
    return tokens;
}

EventFields eventFieldsOf(std::string_view text) {
    std::vector<std::string> tokens = tokensOf(text);
    // Pads to four, so the indexes below are valid for a short line; a fifth token and later ones
    // are left out.
    tokens.resize(std::max<std::size_t>(tokens.size(), 4));
    return {tokens[0], tokens[1], tokens[2], tokens[3]};
}

}  // namespace tempolet
