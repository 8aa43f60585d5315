#include "check/check_source.h"

#include <algorithm>
#include <array>

#include "schedule/event_parser.h"
#include "schedule/keyword_tables.h"
#include "support/config_reader.h"
#include "support/token.h"

namespace tempolet {
namespace {

// The loader's line buffer, so that long lines are cut into the same pieces.
constexpr std::uint32_t READER_SIZE = 512;

// The statements, compared as the loader compares them.
constexpr std::uint16_t LOG_FILE = 1;
constexpr std::uint16_t BATCH_FILE = 2;
constexpr std::array<KeywordRow, 2> kStatements = {
    {{"LogFile", LOG_FILE}, {"BatchFile", BATCH_FILE}}};

// The next token from `cursor`, whole; moves the cursor past it.
std::string nextToken(const char*& cursor) {
    const int whole = extractToken(cursor, nullptr, 0, 0, nullptr);
    std::vector<char> buffer(static_cast<std::size_t>(whole) + 1);
    const int length = extractToken(cursor, buffer.data(), buffer.size(), 0, nullptr);
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

int readSourceLines(const char* path, std::vector<SourceLine>& lines) {
    lines.clear();
    ConfigReader reader(READER_SIZE);
    if (reader.open(path) != 0) {
        return -1;
    }
    for (const char* line = reader.nextLine(); line != nullptr; line = reader.nextLine()) {
        lines.push_back({reader.lineNumber(), line});
    }
    reader.close();
    return 0;
}

LineKind kindOfLine(const std::string& text) {
    if (!text.empty() && text[0] == '"') {
        return LineKind::event;
    }
    const char* cursor = text.c_str();
    const KeywordRow* row = findKeyword(kStatements, nextToken(cursor));
    if (row == nullptr) {
        return LineKind::unknown;
    }
    return row->value == LOG_FILE ? LineKind::logFile : LineKind::batchFile;
}

std::vector<std::string> tokensOf(const std::string& text) {
    std::vector<std::string> tokens;
    const char* cursor = text.c_str();
    while (*cursor != '\0') {
        tokens.push_back(nextToken(cursor));
    }
    return tokens;
}

EventFields eventFieldsOf(const std::string& text) {
    std::vector<std::string> tokens = tokensOf(text);
    tokens.resize(std::max<std::size_t>(tokens.size(), 4));
    return {tokens[0], tokens[1], tokens[2], tokens[3]};
}

std::vector<const SourceLine*> eventLinesOf(const std::vector<SourceLine>& lines) {
    // Those event lines that the parser accepts are the events, in file order.
    std::vector<const SourceLine*> events;
    EventList scratch;
    for (const SourceLine& line : lines) {
        if (kindOfLine(line.text) == LineKind::event &&
            parseEventLine(scratch, line.text.c_str()) == 0) {
            events.push_back(&line);
        }
    }
    return events;
}

const SourceLine* statementInForce(const std::vector<SourceLine>& lines, LineKind kind) {
    const SourceLine* inForce = nullptr;
    for (const SourceLine& line : lines) {
        if (kindOfLine(line.text) == kind && tokensOf(line.text).size() >= 2) {
            inForce = &line;
        }
    }
    return inForce;
}

}  // namespace tempolet
