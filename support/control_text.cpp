#include "support/control_text.h"

#include <algorithm>
#include <vector>

#include "support/utf8.h"

namespace tempolet {
namespace {

bool isControlByte(unsigned char byte) {
    return byte < 0x20 || byte == 0x7f;
}

bool isKeptInLines(unsigned char byte) {
    return byte == '\n' || byte == '\t';
}

// Whether `byte` is text that stays as it is, whatever follows: printable
// ASCII, and in lines the line feed and the tab. Every other byte is looked
// at as a unit (unitAt).
bool staysAlone(unsigned char byte, ControlEscape mode) {
    return (byte >= 0x20 && byte < 0x7f) || (mode == ControlEscape::lines && isKeptInLines(byte));
}

// Where the run of bytes that stay alone, from `index`, ends.
std::size_t plainRunEnd(std::string_view text, std::size_t index, ControlEscape mode) {
    while (index < text.size() && staysAlone(static_cast<unsigned char>(text[index]), mode)) {
        ++index;
    }
    return index;
}

// How many bytes from `index` are one unit: a valid UTF-8 sequence, or a
// single byte. `escape` tells whether the unit is written escaped.
std::size_t unitAt(std::string_view text, std::size_t index, ControlEscape mode, bool& escape) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x80) {
        escape = isControlByte(byte) && !(mode == ControlEscape::lines && isKeptInLines(byte));
        return 1;
    }
    const std::size_t length = utf8SequenceLength(text, index);
    if (length == 0) {
        escape = mode != ControlEscape::oneLine || byte <= 0x9f;
        return 1;
    }
    escape = isControlCharacter(text.substr(index, length));
    return length;
}

void appendEscaped(std::string& out, unsigned char byte) {
    static const char kLetters[] = "abtnvfr";  // for 7 to 13
    out += '\\';
    if (byte >= 7 && byte <= 13) {
        out += kLetters[byte - 7];
        return;
    }
    // Always three digits, so a digit that follows in the text is not read into the escape: 0x1B
    // gives 033.
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

bool holdsControls(std::string_view text, ControlEscape mode) {
    for (std::size_t i = plainRunEnd(text, 0, mode); i < text.size();
         i = plainRunEnd(text, i, mode)) {
        bool escape = false;
        i += unitAt(text, i, mode, escape);
        if (escape) {
            return true;
        }
    }
    return false;
}

// Plain text is copied a run at a time: most of what is shown holds no
// control at all.
std::string escapeControls(std::string_view text, ControlEscape mode) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t plain = plainRunEnd(text, i, mode);
        out.append(text, i, plain - i);
        if (plain == text.size()) {
            break;
        }
        bool escape = false;
        const std::size_t length = unitAt(text, plain, mode, escape);
        if (!escape) {
            out.append(text, plain, length);
        } else {
            for (std::size_t k = plain; k < plain + length; ++k) {
                appendEscaped(out, static_cast<unsigned char>(text[k]));
            }
        }
        i = plain + length;
    }
    return out;
}

std::string controlsIn(std::string_view text) {
    std::string list;
    // Views into `text`, compared by content.
    std::vector<std::string_view> seen;
    for (std::size_t i = 0; i < text.size();) {
        bool escape = false;
        const std::size_t length = unitAt(text, i, ControlEscape::oneLine, escape);
        const std::string_view unit = text.substr(i, length);
        if (escape && std::find(seen.begin(), seen.end(), unit) == seen.end()) {
            seen.push_back(unit);
            list += list.empty() ? "" : ", ";
            list += escapeControls(unit);
        }
        i += length;
    }
    return list;
}

std::string dollarQuoted(std::string_view text) {
    // The backslashes put in first are plain text to escapeControls, which
    // leaves them and the UTF-8 around them as they are.
    std::string marked;
    // Marking comes before escaping; afterwards it would double the backslashes of the escapes. A
    // quote and a line feed end as \'\n.
    for (char c : text) {
        if (c == '\\' || c == '\'') {
            marked += '\\';
        }
        marked += c;
    }
    return "$'" + escapeControls(marked, ControlEscape::word) + "'";
}

}  // namespace tempolet
