/*
 * Pairs keywords with bit masks and converts between the two. findKeyword takes a word to its row
 * in the given table, and weekdayOfRow takes a weekday row on to a day number. weekdayKeyword goes
 * back from number to text.
 */
#include "schedule/keyword_tables.h"

#include "schedule/event.h"
#include "support/ascii_case.h"
#include "support/calendar_names.h"

namespace tempolet {

// Bit 0 stays clear; Week is 0x04 through 0x40 combined, WeekEnd is 0x02 | 0x80.
const std::array<KeywordRow, 10> weekdayNames = {{
    {"All", 0xFE},
    {"Week", 0x7C},
    {"WeekEnd", 0x82},
    {kWeekdayAbbreviations[0], 0x02},
    {kWeekdayAbbreviations[1], 0x04},
    {kWeekdayAbbreviations[2], 0x08},
    {kWeekdayAbbreviations[3], 0x10},
    {kWeekdayAbbreviations[4], 0x20},
    {kWeekdayAbbreviations[5], 0x40},
    {kWeekdayAbbreviations[6], 0x80},
}};

const std::array<KeywordRow, 12> monthNames = {{
    {kMonthAbbreviations[0], 0x0002},
    {kMonthAbbreviations[1], 0x0004},
    {kMonthAbbreviations[2], 0x0008},
    {kMonthAbbreviations[3], 0x0010},
    {kMonthAbbreviations[4], 0x0020},
    {kMonthAbbreviations[5], 0x0040},
    {kMonthAbbreviations[6], 0x0080},
    {kMonthAbbreviations[7], 0x0100},
    {kMonthAbbreviations[8], 0x0200},
    {kMonthAbbreviations[9], 0x0400},
    {kMonthAbbreviations[10], 0x0800},
    {kMonthAbbreviations[11], 0x1000},
}};

const std::array<KeywordRow, 1> eventFlagNames = {{
    {"V", EVENT_VERBATIM},
}};

const KeywordRow* findKeyword(std::span<const KeywordRow> table, std::string_view word) {
    for (const KeywordRow& row : table) {
        if (equalsIgnoringCase(row.keyword, word)) {
            // Points into the caller's table, so it is valid only while that lives.
            return &row;
        }
    }
    return nullptr;
}

// Found by the weekday's bit, not by the row's place in the table.
const char* weekdayKeyword(int weekday) {
    for (const KeywordRow& row : weekdayNames) {
        // The range test comes before the shift, which is undefined for a negative count; weekday
        // 3 gives 0x10, "Wed".
        if (weekday >= 0 && weekday < 7 && row.value == 1u << (weekday + 1)) {
            return row.keyword;
        }
    }
    return nullptr;
}

int weekdayOfRow(const KeywordRow* row) {
    for (int weekday = 0; row != nullptr && weekday < 7; ++weekday) {
        // A mask of several days, such as 0x82, equals no single bit and ends at -1.
        if (row->value == 1u << (weekday + 1)) {
            return weekday;
        }
    }
    return -1;
}

}  // namespace tempolet
