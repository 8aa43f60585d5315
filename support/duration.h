#pragma once
// Spans of time as systemd writes them: "90s", "30m", "2h", "1h30m", "1d".

#include <cstdint>
#include <string>

namespace tempolet {

// The longest span read: a limit of more than a year is none a person means.
inline constexpr std::uint32_t kLongestSpan = 366u * 86400u;

// Reads a span: one or more parts, each a whole number and a unit (s, sec,
// second, seconds; m, min, minute, minutes; h, hr, hour, hours; d, day, days;
// w, week, weeks), blanks allowed between them; a bare whole number is
// seconds. Gives 0 with the seconds in `seconds`, or -1 with what is wrong in
// `why`.
int parseDuration(const char* text, std::uint32_t& seconds, std::string& why);

// `seconds` in the shortest such form, largest unit first and no blanks:
// "2h", "1h30m", "1m30s", "1d2h", "0s".
std::string formatDuration(std::uint32_t seconds);

}  // namespace tempolet
