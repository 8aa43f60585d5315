#include "schedule/event_parser.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "schedule/keyword_tables.h"
#include "support/token.h"

namespace tempolet {
namespace {

// Working copies of the rule, time and flags tokens hold up to 99 characters.
constexpr std::size_t kFieldSize = 100;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value of the leading decimal digits, as atoi reads them; capped so that
// an endless run of digits cannot overflow (anything that large is invalid).
unsigned leadingNumber(std::string_view item) {
    unsigned value = 0;
    for (std::size_t i = 0; i < item.size() && isDigit(item[i]); ++i) {
        value = value * 10 + static_cast<unsigned>(item[i] - '0');
        if (value > 1000) {
            return 1000;
        }
    }
    return value;
}

// Hands every non-empty "|"-separated item of `list` to `take`, which gives
// false for an item in error. Gives false at the first such item.
template <typename Take>
bool forEachItem(std::string_view list, Take&& take) {
    while (!list.empty()) {
        const std::size_t bar = list.find('|');
        const std::string_view item = list.substr(0, bar);
        if (!item.empty() && !take(item)) {
            return false;
        }
        if (bar == std::string_view::npos) {
            break;
        }
        list.remove_prefix(bar + 1);
    }
    return true;
}

// day-list := item ("|" item)*; item := day number 1..31 | weekday keyword
bool parseDayList(std::string_view list, Event& event) {
    return forEachItem(list, [&](std::string_view item) {
        if (isDigit(item.front())) {
            const unsigned day = leadingNumber(item);
            if (day < 1 || day > 31) {
                return false;
            }
            event.dayMask |= std::uint32_t{1} << day;
            return true;
        }
        const KeywordRow* row = findKeyword(weekdayNames, item);
        if (row == nullptr) {
            return false;
        }
        event.weekdayMask |= static_cast<std::uint8_t>(row->value);
        return true;
    });
}

// week-list := week number 1..5 ("|" week number)*
bool parseWeekList(std::string_view list, Event& event) {
    return forEachItem(list, [&](std::string_view item) {
        const unsigned week = isDigit(item.front()) ? leadingNumber(item) : 0;
        if (week < 1 || week > 5) {
            return false;
        }
        event.weekMask |= static_cast<std::uint8_t>(1u << week);
        return true;
    });
}

// month-list := month keyword ("|" month keyword)*, possibly empty
bool parseMonthList(std::string_view list, Event& event) {
    return forEachItem(list, [&](std::string_view item) {
        const KeywordRow* row = findKeyword(monthNames, item);
        if (row == nullptr) {
            return false;
        }
        event.monthMask |= row->value;
        return true;
    });
}

// rule := day-list ["," week-list] ["-" month-list]
bool parseDateRule(std::string_view rule, Event& event) {
    const std::size_t dayEnd = rule.find_first_of(",-");
    if (dayEnd == 0 || rule.empty()) {
        return false;
    }
    if (!parseDayList(rule.substr(0, dayEnd), event)) {
        return false;
    }
    if (dayEnd == std::string_view::npos) {
        return true;
    }
    std::size_t end = dayEnd;
    if (rule[dayEnd] == ',') {
        const std::size_t weekStart = dayEnd + 1;
        end = rule.find('-', weekStart);
        const std::string_view weeks = rule.substr(weekStart, end - weekStart);
        if (weeks.empty() || !parseWeekList(weeks, event)) {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
    }
    return parseMonthList(rule.substr(end + 1), event);
}

// time := up to two digits ":" up to two digits, read as sscanf "%2hu:%2hu";
// anything behind the minutes is ignored.
bool parseTime(const char* text, Event& event) {
    unsigned short hours = 0;
    unsigned short minutes = 0;
    if (std::sscanf(text, "%2hu:%2hu", &hours, &minutes) != 2 || hours > 23 || minutes > 59) {
        return false;
    }
    event.timeOfDay = static_cast<std::uint16_t>(hours * 60 + minutes);
    return true;
}

// flags := flag keyword ("|" flag keyword)*, possibly empty
bool parseFlags(std::string_view list, Event& event) {
    return forEachItem(list, [&](std::string_view item) {
        const KeywordRow* row = findKeyword(eventFlagNames, item);
        if (row == nullptr) {
            return false;
        }
        event.flags |= row->value;
        return true;
    });
}

// line := name rule time command [flags] [ignored ...]
bool parseFields(const char* line, Event& event) {
    const char* cursor = line;
    char field[kFieldSize];
    extractToken(cursor, event.name, sizeof event.name, 0, nullptr);
    extractToken(cursor, field, sizeof field, 0, nullptr);
    if (!parseDateRule(field, event)) {
        return false;
    }
    extractToken(cursor, field, sizeof field, 0, nullptr);
    if (!parseTime(field, event)) {
        return false;
    }
    if (extractToken(cursor, event.command, sizeof event.command, 0, nullptr) == 0) {
        return false;
    }
    extractToken(cursor, field, sizeof field, 0, nullptr);
    return parseFlags(field, event);
}

}  // namespace

int parseEventLine(EventList& list, const char* line) {
    std::unique_ptr<Event> event(new (std::nothrow) Event{});
    if (event == nullptr || !parseFields(line, *event)) {
        return -1;
    }
    list.append(std::move(event));
    return 0;
}

}  // namespace tempolet
