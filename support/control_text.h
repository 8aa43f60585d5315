#pragma once
// Control bytes shown as text, so that what a file or a command holds reaches
// a terminal, a log or a record without acting on it: an ESC cannot clear a
// line or set a window title, a CR cannot hide what stands before it, a NUL
// does not make the file binary. Written as journald shows them: \a \b \t \n
// \v \f \r for those bytes, \NNN in octal for the others. A backslash itself
// is left as it is, so ordinary text is unchanged byte for byte.

#include <string>
#include <string_view>

namespace tempolet {

enum class ControlEscape {
    // One line of text for a terminal or the log: every C0 control byte and
    // DEL, the C1 controls (U+0080 to U+009F in UTF-8, or a byte 0x80 to 0x9F
    // that no UTF-8 sequence holds) and the bidirectional controls (U+061C,
    // U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069). Other bytes, valid
    // UTF-8 or not, stay.
    oneLine,
    // A command's output kept in a record, as journald keeps it: line feeds and
    // tabs stay; the rest of the above and every byte that is not valid UTF-8
    // is escaped.
    lines,
    // One word of a line that must stay one line of valid UTF-8: as lines, and
    // line feeds and tabs too.
    word,
};

// Whether `text` holds a byte that escapeControls would change.
bool holdsControls(std::string_view text, ControlEscape mode = ControlEscape::oneLine);

// `text` with its control bytes escaped.
std::string escapeControls(std::string_view text, ControlEscape mode = ControlEscape::oneLine);

// The distinct control characters of `text` (oneLine), each escaped, joined by
// ", " in the order they first stand: "\033, \a, \302\233". Empty when it
// holds none.
std::string controlsIn(std::string_view text);

// `text` in the shell's $'...' quotes, which read it back byte for byte: its
// controls and the bytes that are not UTF-8 escaped as escapeControls writes
// them (word), a backslash and a single quote with a backslash before them. The
// result is one line of valid UTF-8 that can be pasted into a command.
std::string dollarQuoted(std::string_view text);

}  // namespace tempolet
