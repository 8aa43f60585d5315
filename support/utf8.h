#pragma once
// UTF-8 as the exports and the JSON of tempolet-check accept it: what they
// keep as it is, and what they escape or mark.

#include <cstddef>
#include <string_view>

namespace tempolet {

// The length of the valid UTF-8 sequence of at least two bytes that starts at
// `index` of `text`, or 0 when none does: no overlong forms, no surrogates,
// nothing past U+10FFFF, nothing cut short by the end of `text`.
std::size_t utf8SequenceLength(std::string_view text, std::size_t index);

}  // namespace tempolet
