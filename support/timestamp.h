#pragma once

#include <cstddef>
#include <ctime>

namespace tempolet {

// Size of a timestamp text with its terminating zero.
inline constexpr std::size_t TIMESTAMP_SIZE = 16;

// Writes the local time of `when` as "%d %b %H:%M:%S" (05 Mar 14:05:33):
// 15 characters, two-digit fields and the English month abbreviation
// whatever the locale. `out` holds TIMESTAMP_SIZE bytes.
void formatTimestamp(std::time_t when, char* out);

}  // namespace tempolet
