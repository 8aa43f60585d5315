#pragma once
// The runs of tempolet-check as JSON, one object a line, for scripts.

#include <ctime>
#include <string>
#include <string_view>

#include "check/check_schedule.h"

namespace tempolet {

// `text` as a JSON string, quotes included. Valid UTF-8 stays as it is;
// quote, backslash and every control character (U+0000 to U+001F, U+007F, the
// C1 controls U+0080 to U+009F and the bidirectional controls of
// isControlCharacter) are escaped, \u009b for CSI, \u202e for RLO; each byte that
// is not part of valid UTF-8 becomes \ufffd, the replacement character, as a
// decoder of UTF-8 shows it. The result is always valid JSON, and no reader
// that prints a string of it sends a terminal a control.
std::string jsonString(std::string_view text);
void appendJsonString(std::string& out, std::string_view text);

// A moment as local time with its offset, ISO 8601: "2024-03-08T23:30:00+01:00".
std::string jsonLocalTime(std::time_t when);

// One run as a JSON object on one line, without the line feed:
// {"date":"2024-01-05","weekday":"Fri","time":"18:00","utc_offset":"+01:00",
//  "utc":"2024-01-05T17:00:00Z","event":2,"name":"B","due":"09:00"}
// "due" is null when the run is on time.
std::string formatRunJson(const ScheduledRun& run);
// The same object, appended to `out`.
void appendRunJson(std::string& out, const ScheduledRun& run);

}  // namespace tempolet
