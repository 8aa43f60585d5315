#include "schedule/keyword_tables.h"

#include "schedule/event.h"
#include "support/ascii_case.h"

namespace tempolet {

const std::array<KeywordRow, 10> weekdayNames = {{
    {"All", 0xFE},
    {"Week", 0x7C},
    {"WeekEnd", 0x82},
    {"Sun", 0x02},
    {"Mon", 0x04},
    {"Tue", 0x08},
    {"Wed", 0x10},
    {"Thu", 0x20},
    {"Fri", 0x40},
    {"Sat", 0x80},
}};

const std::array<KeywordRow, 12> monthNames = {{
    {"Jan", 0x0002},
    {"Feb", 0x0004},
    {"Mar", 0x0008},
    {"Apr", 0x0010},
    {"May", 0x0020},
    {"Jun", 0x0040},
    {"Jul", 0x0080},
    {"Aug", 0x0100},
    {"Sep", 0x0200},
    {"Oct", 0x0400},
    {"Nov", 0x0800},
    {"Dec", 0x1000},
}};

const std::array<KeywordRow, 1> eventFlagNames = {{
    {"V", EVENT_VERBATIM},
}};

const KeywordRow* findKeyword(std::span<const KeywordRow> table, std::string_view word) {
    for (const KeywordRow& row : table) {
        if (equalsIgnoringCase(row.keyword, word)) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace tempolet
