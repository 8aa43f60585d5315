#include "check/status/record_scan.h"

#include <cstdint>
#include <string>

#include "platform/file_reader.h"

namespace tempolet {
namespace {

// The line that starts at `at` in `text`, up to its line feed; false when the
// line feed is not in `text` (the file's last line without one) or the line is
// longer than any record line.
bool lineAt(const std::string& text, std::size_t at, std::string_view& line) {
    const std::size_t feed = text.find('\n', at);
    if (feed == std::string::npos || feed - at > kLongestRecordLine) {
        return false;
    }
    line = std::string_view(text).substr(at, feed - at);
    return true;
}

// Whether a line that starts at `at` may be a record line: not an output line,
// which starts with a blank, nor an empty one.
bool mayBeRecord(const std::string& text, std::size_t at) {
    return at < text.size() && text[at] != ' ' && text[at] != '\n';
}

// Passes on the lines that start in the piece, the last first: those after
// each of its line feeds, and the file's first line when the piece begins the
// file. False when the visitor asked to stop.
bool visitPiece(const std::string& text, std::size_t pieceSize, bool fileStart,
                RecordLineVisitor visit, void* context) {
    for (std::size_t at = pieceSize; at > 0; --at) {
        std::string_view line;
        if (text[at - 1] == '\n' && mayBeRecord(text, at) && lineAt(text, at, line) &&
            !visit(context, line)) {
            return false;
        }
    }
    std::string_view first;
    return !(fileStart && mayBeRecord(text, 0) && lineAt(text, 0, first) && !visit(context, first));
}

}  // namespace

int scanRecordLinesBackwards(const char* path, RecordLineVisitor visit, void* context,
                             std::size_t pieceSize) {
    FileReader file;
    if (file.open(path) != 0) {
        return -1;
    }
    // `text` is a piece of the file and, behind it, the beginning of what
    // follows it, as much as a record line may need.
    std::string text;
    std::string following;
    std::uint64_t end = file.size();
    while (end > 0) {
        const std::uint64_t start = end > pieceSize ? end - pieceSize : 0;
        const std::size_t size = static_cast<std::size_t>(end - start);
        text.resize(size);
        if (file.readAt(start, text.data(), size) != size) {
            return 0;  // the file was cut meanwhile: what is left is not what it was
        }
        text += following;
        if (!visitPiece(text, size, start == 0, visit, context)) {
            return 0;
        }
        following.assign(text, 0,
                         text.size() < kLongestRecordLine ? text.size() : kLongestRecordLine);
        end = start;
    }
    return 0;
}

}  // namespace tempolet
