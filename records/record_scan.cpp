#include "records/record_scan.h"

#include <string>

#include "platform/file_reader.h"
#include "support/backward_lines.h"

namespace tempolet {
namespace {

// The walk's state across the lines.
struct Walk {
    RecordRead read;
    void* context;
    std::uint64_t size;
    RecordLineVisitor visit;
    void* visitContext;
    std::uint64_t boundary;  // where the line after the current one ends a rest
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

// Visits the line when it may be a record line (whole, not empty, not too
// long), and makes it the boundary of the lines above unless it starts with a
// blank, as an output line does.
Visit takeLine(Walk& walk, const BackwardLine& line) {
    if (!line.text.empty() && line.text[0] == ' ') {
        return Visit::other;
    }
    Visit visit = Visit::other;
    if (line.ended && !line.tooLong && !line.text.empty()) {
        ScannedLine scanned;
        scanned.text = line.text;
        scanned.restSize = walk.boundary - (line.offset + line.text.size() + 1);
        scanned.last = walk.boundary == walk.size;
        scanned.restEndsInNote = endsInNote(walk, walk.boundary, scanned.restSize);
        visit = walk.visit(walk.visitContext, scanned);
    }
    walk.boundary = line.offset;
    return visit;
}

// How far below a record line the walk looks for the next.
std::uint64_t floorBelow(std::uint64_t offset) {
    return offset > kLongestRecordGap ? offset - kLongestRecordGap : 0;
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
    Walk walk{read, context, size, visit, visitContext, size};
    BackwardLines lines(read, context, size, pieceSize, kLongestRecordLine);
    lines.setFloor(floorBelow(size));
    for (BackwardLine line; lines.next(line);) {
        const Visit visited = takeLine(walk, line);
        if (visited == Visit::stop) {
            break;
        }
        if (visited == Visit::record) {
            lines.setFloor(floorBelow(line.offset));
        }
    }
    if (gaveUp != nullptr) {
        *gaveUp = lines.stoppedAtFloor();
    }
}

void scanRecordFile(FileReader& file, RecordLineVisitor visit, void* visitContext,
                    std::size_t pieceSize, bool* gaveUp) {
    scanRecordLines(readFileAt, &file, file.size(), visit, visitContext, pieceSize, gaveUp);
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
