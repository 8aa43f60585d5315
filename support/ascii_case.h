#pragma once
// Keywords of the event file compare without regard to the case of the ASCII
// letters A to Z only, and numbers are written with the digits 0 to 9 only,
// whatever the locale.

#include <string>
#include <string_view>

namespace tempolet {

// Whether `a` and `b` are equal when A to Z count as a to z.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// `text` with A to Z as a to z.
std::string lowerAscii(std::string_view text);

// Whether `c` is one of the digits 0 to 9.
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace tempolet
