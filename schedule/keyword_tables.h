#pragma once
// The keywords of event lines: weekdays, months and event flags, each an
// ordered table of (keyword, mask value). The description line walks them in
// this order when it writes a rule back.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tempolet {

struct KeywordRow {
    const char* keyword;
    std::uint16_t value;
};

// "All", "Week", "WeekEnd", then "Sun" .. "Sat"; weekday w has bit w + 1.
extern const std::array<KeywordRow, 10> weekdayNames;
// "Jan" .. "Dec"; month n has bit n.
extern const std::array<KeywordRow, 12> monthNames;
// "V": the command is handed to the command processor unchanged.
extern const std::array<KeywordRow, 1> eventFlagNames;

// The row whose keyword equals `word` without regard to the case of ASCII
// letters, or null.
const KeywordRow* findKeyword(std::span<const KeywordRow> table, std::string_view word);

// The keyword of the one weekday `weekday` (0 = Sunday .. 6 = Saturday) in
// weekdayNames: "Sun" .. "Sat"; null outside 0..6.
const char* weekdayKeyword(int weekday);

// The weekday (0 = Sunday .. 6 = Saturday) that a row of weekdayNames names
// alone; -1 for a row of several days (All, Week, WeekEnd) and for null.
int weekdayOfRow(const KeywordRow* row);

}  // namespace tempolet
