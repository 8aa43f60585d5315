#pragma once
// One parsed event line.

#include <cstdint>

namespace tempolet {

// Event flag: hand the command to the command processor unchanged.
inline constexpr std::uint16_t EVENT_VERBATIM = 0x0001;

// Every month, weekday and week of the masks below; week 5 also admits the
// last seven days of a month.
inline constexpr std::uint16_t EVENT_ALL_MONTHS = 0x1FFE;
inline constexpr std::uint8_t EVENT_ALL_WEEKDAYS = 0xFE;
inline constexpr std::uint8_t EVENT_ALL_WEEKS = 0x3E;
inline constexpr std::uint8_t EVENT_WEEK_FIVE = 0x20;

// Whether `mask` has bit `bit` (never past bit 31).
constexpr bool hasBit(std::uint32_t mask, unsigned bit) {
    return bit < 32 && ((mask >> bit) & 1u) != 0;
}

struct Event {
    char name[40];             // at most 39 characters, may be empty
    char command[80];          // 1 to 79 characters
    std::uint32_t dayMask;     // bit n: day n of the month, 1..31
    std::uint8_t weekdayMask;  // bit w + 1: weekday w, Sunday = 0
    std::uint8_t weekMask;     // bit n: week n of the month, 1..5
    std::uint16_t monthMask;   // bit n: month n, 1..12
    std::uint16_t timeOfDay;   // hours * 60 + minutes, 0..1439
    std::uint16_t flags;       // EVENT_ values
    Event* next;               // the following event in file order; owned by the list
};

}  // namespace tempolet
