#pragma once
// Reading a record file from its end, the last record first: what the status
// view wants is the last run of each event, and what a writer wants is
// whether the last record is whole; the file may have grown for years.
// Nothing is locked or waited for, so a tempolet-run that appends meets no
// reader; a record being appended meanwhile is read whole or not at all.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/record_line.h"
#include "support/backward_lines.h"

namespace tempolet {

class FileReader;

// How the record file is read: as a BackwardLines reads a file.
using RecordRead = ReadAt;

// A line that may be a record line (not an output line, which starts with a
// blank, nor an empty one), with where its record ends.
struct ScannedLine {
    std::string_view text;  // without its line feed
    // The bytes after its line feed up to the next line that does not start
    // with a blank, or to the file's end: its output, if it is a record.
    std::uint64_t restSize = 0;
    bool last = false;            // nothing follows its rest: the file ends there
    bool restEndsInNote = false;  // the last line of its rest is RECORD_CUT_LINE
};

// What the visitor made of a line: a record line, something else, or enough.
enum class Visit { record, other, stop };

// Receives each line that may be a record line, the last line of the file
// first.
using RecordLineVisitor = Visit (*)(void* context, const ScannedLine& line);

// The longest record line read; a longer one is passed over. Its command and
// fields come from an event line, so it stays far below this.
inline constexpr std::size_t kLongestRecordLine = 64u << 10;

// How far a walk goes without a record line before it gives up: farther than
// the longest record (each byte of kept output escaped in four, and the
// notes) reaches, so that only a file that is none (a huge one without a line
// feed) stops it.
inline constexpr std::uint64_t kLongestRecordGap = 4ull * RECORD_OUTPUT_LIMIT + (1u << 20);

// Walks the lines of a file of `size` bytes, read through `read`, backwards,
// in pieces of `pieceSize`, so that its size costs time but no memory. A last
// line without its line feed (an append under way, or one cut short) is not
// passed on. Stops when the visitor asks, or where no line it took for a
// record starts within kLongestRecordGap bytes above; `gaveUp`, when given,
// tells the latter.
void scanRecordLines(RecordRead read, void* context, std::uint64_t size, RecordLineVisitor visit,
                     void* visitContext, std::size_t pieceSize = 1u << 20, bool* gaveUp = nullptr);

// The same on an open file, as far as it was when it was opened.
void scanRecordFile(FileReader& file, RecordLineVisitor visit, void* visitContext,
                    std::size_t pieceSize = 1u << 20, bool* gaveUp = nullptr);

// Whether the record of `record`, read from `line`, was cut short: a note
// follows it, or it says how many bytes follow its line (tempolet-run's
// `bytes` field) and that many do not. A record of an older tempolet-run,
// without the field, is whole unless a note follows it.
bool recordCutShort(const RecordLine& record, const ScannedLine& line);

// How a record file ends, for the next record appended to it.
struct RecordFileEnd {
    bool endsInLineFeed = true;    // an empty file too
    bool lastCutUnmarked = false;  // its last record, at its end, was cut short: no note yet
    std::string lastLine;          // the last record line, without its line feed
};

// Looks at the end of a file of `size` bytes, read through `read`.
RecordFileEnd recordFileEnd(RecordRead read, void* context, std::uint64_t size);

}  // namespace tempolet
