#pragma once
// Keywords of the event file compare without regard to the case of the ASCII
// letters A to Z only, whatever the locale.

#include <string>
#include <string_view>

namespace tempolet {

// Whether `a` and `b` are equal when A to Z count as a to z.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// `text` with A to Z as a to z.
std::string lowerAscii(std::string_view text);

}  // namespace tempolet
