/*
 * Converts between text such as "1h30m" and a count of seconds. Parsing walks one pointer through
 * the text, which the helpers advance past blanks, digits and unit names, and adds up number times
 * unit until the text ends. Formatting goes the other way, from the largest unit down.
 */
#include "support/duration.h"

#include <cstring>

#include "support/ascii_case.h"

namespace tempolet {
namespace {

struct Unit {
    const char* name;
    std::uint32_t seconds;
};

// Longer names first, so that "min" is not read as "m" and "in".
constexpr Unit kUnits[] = {
    {"seconds", 1},    {"second", 1},    {"sec", 1},      {"s", 1},        {"minutes", 60},
    {"minute", 60},    {"min", 60},      {"m", 60},       {"hours", 3600}, {"hour", 3600},
    {"hr", 3600},      {"h", 3600},      {"days", 86400}, {"day", 86400},  {"d", 86400},
    {"weeks", 604800}, {"week", 604800}, {"w", 604800},
};

void skipBlanks(const char*& text) {
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
}

// The unit at `text`, advancing past it; null when none is there.
const Unit* readUnit(const char*& text) {
    for (const Unit& unit : kUnits) {
        const std::size_t length = std::strlen(unit.name);
        // A name counts only if no lowercase letter follows, so "2mins" matches neither "min" nor
        // "m", while the "h" in "1h30m" is followed by a digit and matches.
        if (std::strncmp(text, unit.name, length) == 0 &&
            !(text[length] >= 'a' && text[length] <= 'z')) {
            text += length;
            return &unit;
        }
    }
    return nullptr;
}

// Digits at `text`, advancing past them; false when there are none or the
// number is beyond any span read.
bool readNumber(const char*& text, std::uint64_t& number) {
    if (!isDigit(*text)) {
        return false;
    }
    number = 0;
    for (; isDigit(*text); ++text) {
        number = number * 10 + static_cast<std::uint64_t>(*text - '0');
        if (number > kLongestSpan) {
            // Holding the value just above the limit keeps a long run of digits from wrapping
            // round to a small number; the caller's check on the total then rejects it.
            number = kLongestSpan + 1;
        }
    }
    return true;
}

}  // namespace

// Writes `seconds` only on success and `why` only on failure. Units may come in any order and
// repeat: "30m1h" gives 1800 + 3600 = 5400.
int parseDuration(const char* text, std::uint32_t& seconds, std::string& why) {
    const char* p = text;
    std::uint64_t total = 0;
    int parts = 0;
    bool bare = false;
    skipBlanks(p);
    while (*p != '\0') {
        std::uint64_t number = 0;
        if (!readNumber(p, number)) {
            why = "'" + std::string(text) + "' is not a time span such as 90s, 30m, 2h or 1h30m";
            return -1;
        }
        skipBlanks(p);
        const Unit* unit = readUnit(p);
        bare = bare || unit == nullptr;
        total += number * (unit != nullptr ? unit->seconds : 1u);
        ++parts;
        skipBlanks(p);
        if (total > kLongestSpan) {
            why = "'" + std::string(text) + "' is longer than a year";
            return -1;
        }
    }
    // A number without a unit means seconds, but only when it stands alone: "90" is 90, "1h 30" is
    // refused. Empty or blank text has no parts.
    if (parts == 0 || (bare && parts > 1)) {
        why = "'" + std::string(text) + "' is not a time span such as 90s, 30m, 2h or 1h30m";
        return -1;
    }
    seconds = static_cast<std::uint32_t>(total);
    return 0;
}

std::string formatDuration(std::uint32_t seconds) {
    static constexpr Unit kShown[] = {{"d", 86400}, {"h", 3600}, {"m", 60}, {"s", 1}};
    if (seconds == 0) {
        return "0s";
    }
    std::string text;
    for (const Unit& unit : kShown) {
        if (seconds >= unit.seconds) {
            text += std::to_string(seconds / unit.seconds) + unit.name;
            // The remainder goes to the smaller units, and those that get nothing are left out:
            // 86460 becomes "1d1m".
            seconds %= unit.seconds;
        }
    }
    return text;
}

}  // namespace tempolet
