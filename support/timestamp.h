#pragma once

#include <cstddef>
#include <ctime>
#include <string>

namespace tempolet {

// Size of a timestamp text with its terminating zero.
inline constexpr std::size_t TIMESTAMP_SIZE = 16;

// Writes the local time of `when` as "%d %b %H:%M:%S" (05 Mar 14:05:33):
// 15 characters, two-digit fields and the English month abbreviation
// whatever the locale. `out` holds TIMESTAMP_SIZE bytes.
void formatTimestamp(std::time_t when, char* out);

// The local time of `when` with its offset from UTC, in the manner of ISO 8601:
// "2024-03-08T18:00:00+0100". How the records of runs and the commands' due
// moments are written.
std::string isoLocalTime(std::time_t when);

}  // namespace tempolet
