#pragma once
// An event file put in the order of its events' times of day, so that no
// event waits for one above it and each runs at its own time.

#include <cstdio>
#include <string>
#include <string_view>

#include "check/check_source.h"
#include "platform/file_rewrite.h"

namespace tempolet {

// `raw`, the bytes of the event file that `file` was read from, with its
// events in the order of their times of day. The sort is stable: events of
// one time keep their order. The comments and blank lines directly above an
// event move with it; everything above the first event, and every other line
// (statements, refused lines, the comments directly above them, those at the
// end) keep their places. Every line keeps its bytes; a last line without a
// line end that moves gets one, like the file's first line's. A line longer
// than the reader's 511 characters, which it reads as two or more, moves as
// one, by the first event in it. What follows a Ctrl-Z stays at the end.
// Gives false, leaving `ordered` as it was, when `raw` is not what the loader
// read (the file changed in between).
bool reorderEventFile(std::string_view raw, const CheckedFile& file, std::string& ordered);

// Reads the event file at `path` (the one `file` was read from), writes it in
// the order of its events' times of day to `out`, and the reports on its
// lines to `err`. With `inPlace`, the stamp the file had before `file` was
// read, it writes the file itself instead, the real one behind the links,
// keeping its mode, owner, ACL and hard links (see platform/file_rewrite.h),
// and only when nothing changed it meanwhile. Gives the exit status:
// CHECK_CLEAN, CHECK_REPORTED when a line was reported, CHECK_CANNOT_OPEN
// when the file cannot be read again or has changed, CHECK_CANNOT_WRITE when
// `out` or the file could not be written (then the file is as it was).
int runReorder(const char* path, const char* shownPath, const CheckedFile& file, std::FILE* out,
               std::FILE* err, const FileStamp* inPlace = nullptr);

}  // namespace tempolet
