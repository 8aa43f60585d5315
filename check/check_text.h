#pragma once
// The texts of tempolet-check's listings: a run, a date, a time of day and
// an offset from UTC, as the listings write them.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "check/check_schedule.h"
#include "support/date_stamp.h"

namespace tempolet {

// One line of the run listing: `YYYY-MM-DD Www HH:MM +hhmm  #N  "NAME"`, the
// local time of the run and its offset from UTC (which tells the two passes of
// a repeated hour apart), with `  late, due HH:MM` when the run happens after
// its event's moment. N is padded with blanks behind it to `numberWidth`
// digits, so that the names of a listing stand in one column.
// Appended to `text`: a listing builds each line in the buffer of the one
// before.
void appendRun(std::string& text, const ScheduledRun& run, std::size_t numberWidth = 1);

// Writes `value` at `out` in decimal with at least `width` digits, zeros in
// front, as printf's "%0*u" does; gives the end. `out` has room for
// max(`width`, 10) characters.
char* writeDigits(char* out, unsigned value, int width);

// The digits of the largest number of a listing of `count` events.
std::size_t numberWidthOf(std::size_t count);

// `text` in single quotes, as the messages name a path or a value.
std::string quoted(std::string_view text);

// An offset from UTC as `+hhmm` or `-hhmm`, with the seconds after it when it
// has any (the local mean time of old dates).
std::string formatUtcOffset(std::int64_t seconds);
// Writes it at `out`, which has room for 16 characters, with ':' between
// its parts when `colons` ("+01:00", as ISO 8601 has it); gives the end.
char* writeUtcOffset(char* out, std::int64_t seconds, bool colons);

// "HH:MM" of `minutes` past midnight.
std::string hoursMinutes(int minutes);
void appendHoursMinutes(std::string& text, int minutes);

// "2024-01-05".
std::string isoDateText(const DateStamp& date);
// Writes it at `out`, which has room for 16 characters; gives the end.
char* writeIsoDate(char* out, const DateStamp& date);

// "2024-01-05 Fri".
std::string dateText(const DateStamp& date);
void appendDate(std::string& text, const DateStamp& date);

// What the local clock shows at a moment: the date with its weekday, the
// minutes past midnight (seconds dropped), and the offset from UTC.
struct LocalMoment {
    DateStamp date;
    int minutes;
    std::int64_t utcOffset;
};
LocalMoment localMomentOf(std::time_t when);

// English weekday abbreviation, 0 = Sun .. 6 = Sat.
const char* weekdayAbbreviation(int weekday);

}  // namespace tempolet
