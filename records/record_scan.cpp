#include "records/record_scan.h"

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

// The walk's state across the pieces.
struct Walk {
    RecordRead read;
    void* context;
    std::uint64_t size;
    RecordLineVisitor visit;
    void* visitContext;
    std::uint64_t boundary;    // where the line after the current one ends a rest
    std::uint64_t lastRecord;  // where the last line taken for a record starts
    bool stopped = false;
};

// Whether the `restSize` bytes before `boundary` end with the cut note's line.
bool endsInNote(const Walk& walk, std::uint64_t boundary, std::uint64_t restSize) {
    const std::size_t noteSize = RECORD_CUT_LINE.size() + 1;
    if (restSize < noteSize) {
        return false;
    }
    // From the line feed before the note, which is the record line's own when
    // the note is all of the rest.
    std::string tail(noteSize + 1, '\0');
    if (walk.read(walk.context, boundary - noteSize - 1, tail.data(), tail.size()) != tail.size()) {
        return false;
    }
    return tail[0] == '\n' && tail.compare(1, RECORD_CUT_LINE.size(), RECORD_CUT_LINE) == 0 &&
           tail.back() == '\n';
}

// Handles the line that starts at `offset`, `at` in `text`: visits it when it
// may be a record line, and makes it the boundary of the lines above when it
// does not start with a blank.
void takeLineStart(Walk& walk, const std::string& text, std::size_t at, std::uint64_t offset) {
    if (at >= text.size() || text[at] == ' ') {
        return;
    }
    std::string_view line;
    if (mayBeRecord(text, at) && lineAt(text, at, line)) {
        ScannedLine scanned;
        scanned.text = line;
        scanned.restSize = walk.boundary - (offset + line.size() + 1);
        scanned.last = walk.boundary == walk.size;
        scanned.restEndsInNote = endsInNote(walk, walk.boundary, scanned.restSize);
        const Visit visit = walk.visit(walk.visitContext, scanned);
        walk.stopped = visit == Visit::stop;
        if (visit == Visit::record) {
            walk.lastRecord = offset;
        }
    }
    walk.boundary = offset;
}

// The lines that start in the piece, the last first: those after each of its
// line feeds, and the file's first line when the piece begins the file.
void visitPiece(Walk& walk, const std::string& text, std::size_t pieceSize, std::uint64_t start) {
    for (std::size_t at = pieceSize; at > 0 && !walk.stopped; --at) {
        if (text[at - 1] == '\n' && start + at < walk.size) {
            takeLineStart(walk, text, at, start + at);
        }
    }
    if (start == 0 && !walk.stopped) {
        takeLineStart(walk, text, 0, 0);
    }
}

std::size_t readFromFile(void* context, std::uint64_t offset, char* buffer, std::size_t size) {
    return static_cast<FileReader*>(context)->readAt(offset, buffer, size);
}

// The last line that may be a record line: takes it, and stops.
struct LastLine {
    bool found = false;
    RecordLine record;
    ScannedLine line;  // its text is gone with the walk: kept in `text`
    std::string text;
};

Visit takeLast(void* context, const ScannedLine& line) {
    auto* last = static_cast<LastLine*>(context);
    if (parseRecordLine(line.text, last->record) != 0) {
        return Visit::other;
    }
    last->found = true;
    last->line = line;
    last->text.assign(line.text);
    return Visit::stop;
}

}  // namespace

void scanRecordLines(RecordRead read, void* context, std::uint64_t size, RecordLineVisitor visit,
                     void* visitContext, std::size_t pieceSize, bool* gaveUp) {
    Walk walk{read, context, size, visit, visitContext, size, size};
    if (gaveUp != nullptr) {
        *gaveUp = false;
    }
    // `text` is a piece of the file and, behind it, the beginning of what
    // follows it, as much as a record line may need.
    std::string text;
    std::string following;
    for (std::uint64_t end = size; end > 0 && !walk.stopped;) {
        if (walk.lastRecord - end > kLongestRecordGap) {
            if (gaveUp != nullptr) {
                *gaveUp = true;
            }
            return;
        }
        const std::uint64_t start = end > pieceSize ? end - pieceSize : 0;
        const std::size_t piece = static_cast<std::size_t>(end - start);
        text.resize(piece);
        if (read(context, start, text.data(), piece) != piece) {
            return;  // the file was cut meanwhile: what is left is not what it was
        }
        text += following;
        visitPiece(walk, text, piece, start);
        following.assign(text, 0,
                         text.size() < kLongestRecordLine ? text.size() : kLongestRecordLine);
        end = start;
    }
}

void scanRecordFile(FileReader& file, RecordLineVisitor visit, void* visitContext,
                    std::size_t pieceSize, bool* gaveUp) {
    scanRecordLines(readFromFile, &file, file.size(), visit, visitContext, pieceSize, gaveUp);
}

bool recordCutShort(const RecordLine& record, const ScannedLine& line) {
    return line.restEndsInNote || (record.hasBytes && record.bytes != line.restSize);
}

RecordFileEnd recordFileEnd(RecordRead read, void* context, std::uint64_t size) {
    RecordFileEnd end;
    char last = '\n';
    if (size > 0 && read(context, size - 1, &last, 1) == 1) {
        end.endsInLineFeed = last == '\n';
    }
    LastLine found;
    scanRecordLines(read, context, size, takeLast, &found);
    // A record that something other followed was marked, or was left as it
    // is by whoever wrote after it: only the one at the end waits for a note.
    end.lastCutUnmarked = end.endsInLineFeed && found.found && found.line.last &&
                          !found.line.restEndsInNote && recordCutShort(found.record, found.line);
    end.lastLine = found.text;
    return end;
}

}  // namespace tempolet
