#pragma once
// UTF-8 as the exports and the JSON of tempolet-check accept it: what they
// keep as it is, and what they escape or mark.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tempolet {

// The length of the valid UTF-8 sequence of at least two bytes that starts at
// `index` of `text`, or 0 when none does: no overlong forms, no surrogates,
// nothing past U+10FFFF, nothing cut short by the end of `text`.
std::size_t utf8SequenceLength(std::string_view text, std::size_t index);

// Whether `unit`, a valid sequence as utf8SequenceLength finds one, is a
// character that a terminal acts on: a C1 control (U+0080 to U+009F), or a
// bidirectional control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069), which makes the rest of a line read backwards.
bool isControlCharacter(std::string_view unit);

// The code point of `unit`, a valid sequence as utf8SequenceLength finds one.
std::uint32_t codePointOf(std::string_view unit);

}  // namespace tempolet
