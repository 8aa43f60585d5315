#include "check/file_output.h"

#include <algorithm>
#include <string_view>

#include "platform/terminal.h"
#include "support/control_text.h"

namespace tempolet {
namespace {

// `text`, a line at a time, with its controls escaped as the listing shows a
// command: for a person to read, not for the program the file is for.
std::string shownOnTerminal(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        const bool crLf = end < text.size() && line.ends_with('\r');
        shown += escapeControls(crLf ? line.substr(0, line.size() - 1) : line);
        shown += crLf ? "\r" : "";
        shown += end < text.size() ? "\n" : "";
        start = end + 1;
    }
    return shown;
}

}  // namespace

bool writeFileText(const std::string& text, std::FILE* out, std::FILE* err, const char* notice) {
    const std::string shown = isTerminal(out) ? shownOnTerminal(text) : text;
    const bool written =
        std::fwrite(shown.data(), 1, shown.size(), out) == shown.size() && std::fflush(out) == 0;
    if (shown != text) {
        std::fputs(notice, err);
    }
    return written;
}

}  // namespace tempolet
