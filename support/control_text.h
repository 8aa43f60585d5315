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
    // DEL, and the C1 controls (U+0080 to U+009F in UTF-8, or a byte 0x80 to
    // 0x9F that no UTF-8 sequence holds). Other bytes, valid UTF-8 or not, stay.
    oneLine,
    // A command's output kept in a record, as journald keeps it: line feeds and
    // tabs stay; the rest of the above and every byte that is not valid UTF-8
    // is escaped.
    lines,
};

// Whether `text` holds a byte that escapeControls would change.
bool holdsControls(std::string_view text, ControlEscape mode = ControlEscape::oneLine);

// `text` with its control bytes escaped.
std::string escapeControls(std::string_view text, ControlEscape mode = ControlEscape::oneLine);

// The distinct control bytes of `text` (oneLine), each escaped, joined by ", "
// in the order they first stand: "\033, \007". Empty when it holds none.
std::string controlsIn(std::string_view text);

}  // namespace tempolet
