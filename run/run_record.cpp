#include "run/run_record.h"

#include <cstring>

#include "platform/clock.h"
#include "support/control_text.h"
#include "support/path_text.h"

namespace tempolet {
namespace {

bool isSafe(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("_@%+=:,./-", c) != nullptr;
}

bool isControl(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

void appendIndented(std::string& record, const std::string& output) {
    bool lineStart = true;
    for (char c : output) {
        if (lineStart) {
            record += "  ";
        }
        record += c;
        lineStart = c == '\n';
    }
    if (!lineStart) {
        record += '\n';  // the last line had no line feed of its own
    }
}

}  // namespace

void RunRecord::addOutput(const char* data, std::size_t size) {
    std::size_t room = limit_ - output_.size();
    std::size_t kept = size < room ? size : room;
    output_.append(data, kept);
    leftOut_ += size - kept;
}

std::string RunRecord::format(std::time_t start, std::time_t end, const CommandEnd& how,
                              const char* const* words) const {
    std::string record = recordTime(start) + ' ' + recordTime(end) + ' ' + describeEnd(how);
    for (const char* const* word = words; *word != nullptr; ++word) {
        record += ' ';
        record += quoteWord(*word);
    }
    record += '\n';
    appendIndented(record, escapeControls(output_, ControlEscape::lines));
    if (leftOut_ > 0) {
        record += "  [" + std::to_string(leftOut_) + " more bytes of output not kept]\n";
    }
    return record;
}

std::string recordTime(std::time_t when) {
    std::tm fields{};
    localTimeOf(when, &fields);
    char text[40];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &fields);
    return std::string(text, length);
}

std::string describeEnd(const CommandEnd& how) {
    if (!how.signaled) {
        return "exit=" + std::to_string(how.code);
    }
    const char* name = signalName(how.code);
    return "signal=" + (name != nullptr ? std::string(name) : std::to_string(how.code));
}

std::string quoteWord(const char* word) {
    bool safe = *word != '\0';
    std::string shown;
    for (const char* c = word; *c != '\0'; ++c) {
        safe = safe && isSafe(*c);
        shown += isControl(*c) ? '?' : *c;
    }
    return safe ? shown : shellQuote(shown);
}

}  // namespace tempolet
