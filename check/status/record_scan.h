#pragma once
// Reading a record file from its end, the last record first: what the status
// view wants is the last run of each event, and the file may have grown for
// years. Nothing is locked or waited for, so a tempolet-run that appends meets
// no reader; a record being appended meanwhile is read whole or not at all.

#include <cstddef>
#include <string_view>

namespace tempolet {

// Receives each line that may be a record line (not an output line, which
// starts with a blank, nor an empty one), without its line feed, the last line of the file
// first; gives false to stop.
using RecordLineVisitor = bool (*)(void* context, std::string_view line);

// The longest record line read; a longer one is passed over. Its command and
// fields come from an event line, so it stays far below this.
inline constexpr std::size_t kLongestRecordLine = 64u << 10;

// Walks the lines of the record file at `path` backwards, reading it in
// pieces, so that its size costs time but no memory. A last line without its
// line feed (an append under way, or one cut short) is not passed on. Gives
// 0, or -1 when the file cannot be opened (the error kept).
int scanRecordLinesBackwards(const char* path, RecordLineVisitor visit, void* context,
                             std::size_t pieceSize = 1u << 20);

}  // namespace tempolet
