#pragma once
// Text meant for a file or a pipe (a crontab, a reordered event file) that
// tempolet-check writes to standard output, which may be a terminal.

#include <cstdio>
#include <string>

namespace tempolet {

// Writes `text` to `out` byte for byte, for a pipe or a file. On a terminal,
// where an ESC or a bidirectional control would act on the screen and show
// other text than the file holds, each line is shown with its control
// characters escaped (a CR right before the line feed stays, as harmless),
// and when that changed anything `notice` follows on `err`. False when `out`
// could not be written.
bool writeFileText(const std::string& text, std::FILE* out, std::FILE* err, const char* notice);

}  // namespace tempolet
