#include "check/check_source.h"

#include <algorithm>

#include "support/token.h"

namespace tempolet {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Every line the reader delivers gets one report, so the file is seen whole.
void collectReport(void* context, const LoadReport& report) {
    CheckedFile& file = *static_cast<CheckedFile*>(context);
    if (report.line == 1 && std::string_view(report.text).starts_with(kByteOrderMark)) {
        file.byteOrderMark = true;
    }
    switch (report.kind) {
        case LoadReportKind::eventLoaded:
            file.eventLines.add(report.line, report.text);
            break;
        case LoadReportKind::statementApplied:
            (report.statement == Statement::logFile ? file.logFileLine : file.batchFileLine) =
                report.line;
            break;
        default:
            file.refused.push_back({report.kind, report.statement, report.line, report.text,
                                    report.reason != nullptr ? report.reason : ""});
    }
}

// The next token from `cursor`, whole; moves the cursor past it.
std::string nextToken(const char*& cursor) {
    const int whole = extractToken(cursor, nullptr, 0, 0, nullptr);
    std::vector<char> buffer(static_cast<std::size_t>(whole) + 1);
    const int length = extractToken(cursor, buffer.data(), buffer.size(), 0, nullptr);
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

void EventLines::add(std::uint32_t number, std::string_view text) {
    numbers_.push_back(number);
    texts_ += text;
    ends_.push_back(texts_.size());
}

std::string_view EventLines::text(std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(texts_).substr(start, ends_[index] - start);
}

int readCheckedFile(const char* path, CheckedFile& file) {
    return readEventFile(*file.config, path, collectReport, &file, true);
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
    tokens.resize(std::max<std::size_t>(tokens.size(), 4));
    return {tokens[0], tokens[1], tokens[2], tokens[3]};
}

}  // namespace tempolet
