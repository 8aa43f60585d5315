#include "schedule/event_parser.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "schedule/keyword_tables.h"
#include "support/ascii_case.h"
#include "support/token.h"

namespace tempolet {
namespace {

// Working copies of the rule, time and flags tokens hold up to 99 characters.
constexpr std::size_t kFieldSize = 100;

// Where the reason for a refused line goes when the caller asked for one. The
// scheduler asks for none, and then no text is ever formatted.
class Why {
  public:
    explicit Why(std::string* text) : text_(text) {}

    // Records the reason (printf-style); gives false, for `return refuse(...)`.
    bool refuse(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
        if (text_ != nullptr) {
            char reason[256];
            va_list arguments;
            va_start(arguments, format);
            std::vsnprintf(reason, sizeof reason, format, arguments);
            va_end(arguments);
            *text_ = reason;
        }
        return false;
    }
    bool wanted() const { return text_ != nullptr; }

  private:
    std::string* text_;
};

// For "%.*s" with an item that is not zero-terminated.
int width(std::string_view item) {
    return static_cast<int>(item.size());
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
bool parseDayList(std::string_view list, Event& event, Why why) {
    return forEachItem(list, [&](std::string_view item) {
        if (isDigit(item.front())) {
            const unsigned day = leadingNumber(item);
            if (day < 1 || day > 31) {
                return why.refuse("rule: '%.*s' is not a day from 1 to 31", width(item),
                                  item.data());
            }
            event.dayMask |= std::uint32_t{1} << day;
            return true;
        }
        const KeywordRow* row = findKeyword(weekdayNames, item);
        if (row == nullptr) {
            return why.refuse("rule: '%.*s' is not a weekday or day number", width(item),
                              item.data());
        }
        event.weekdayMask |= static_cast<std::uint8_t>(row->value);
        return true;
    });
}

// week-list := week number 1..5 ("|" week number)*
bool parseWeekList(std::string_view list, Event& event, Why why) {
    return forEachItem(list, [&](std::string_view item) {
        const unsigned week = isDigit(item.front()) ? leadingNumber(item) : 0;
        if (week < 1 || week > 5) {
            return why.refuse("rule: '%.*s' is not a week from 1 to 5", width(item), item.data());
        }
        event.weekMask |= static_cast<std::uint8_t>(1u << week);
        return true;
    });
}

// keyword-list := keyword ("|" keyword)*, possibly empty; each keyword ORs
// its row's value into `mask`. An item that is none of the table's keywords
// is refused as "FIELD: 'ITEM' NOT_ONE".
bool parseKeywordList(std::string_view list, std::span<const KeywordRow> table, std::uint16_t& mask,
                      const char* field, const char* notOne, Why why) {
    return forEachItem(list, [&](std::string_view item) {
        const KeywordRow* row = findKeyword(table, item);
        if (row == nullptr) {
            return why.refuse("%s: '%.*s' %s", field, width(item), item.data(), notOne);
        }
        mask |= row->value;
        return true;
    });
}

// month-list := month keyword ("|" month keyword)*, possibly empty
bool parseMonthList(std::string_view list, Event& event, Why why) {
    return parseKeywordList(list, monthNames, event.monthMask, "rule",
                            "is not a month from Jan to Dec", why);
}

// rule := day-list ["," week-list] ["-" month-list]
bool parseDateRule(std::string_view rule, Event& event, Why why) {
    const std::size_t dayEnd = rule.find_first_of(",-");
    if (rule.empty()) {
        return why.refuse("rule: missing");
    }
    if (dayEnd == 0) {
        return why.refuse("rule: expected days before '%c', found '%.*s'", rule[0], width(rule),
                          rule.data());
    }
    if (!parseDayList(rule.substr(0, dayEnd), event, why)) {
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
        if (weeks.empty()) {
            return why.refuse("rule: expected week numbers after ',', found none");
        }
        if (!parseWeekList(weeks, event, why)) {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
    }
    return parseMonthList(rule.substr(end + 1), event, why);
}

// time := up to two digits ":" up to two digits; anything behind the minutes
// is ignored.
bool parseTime(const char* text, Event& event, Why why) {
    unsigned short hours = 0;
    unsigned short minutes = 0;
    if (readTimeOfDay(text, hours, minutes) == 0 || hours > 23 || minutes > 59) {
        return *text == '\0' ? why.refuse("time of day: expected HH:MM, found nothing")
                             : why.refuse("time of day: expected HH:MM, found '%s'", text);
    }
    event.timeOfDay = static_cast<std::uint16_t>(hours * 60 + minutes);
    return true;
}

// flags := flag keyword ("|" flag keyword)*, possibly empty
bool parseFlags(std::string_view list, Event& event, Why why) {
    return parseKeywordList(list, eventFlagNames, event.flags, "flags",
                            "is not a flag (V is the only one); a command with blanks needs "
                            "double quotes",
                            why);
}

// The field that the last token of `line` fills.
const char* fieldOfLastToken(const char* line) {
    static const char* const kFields[] = {"name", "rule", "time of day", "command", "flags"};
    std::size_t tokens = 0;
    char ignored[1];
    for (const char* cursor = line; *cursor != '\0'; ++tokens) {
        extractToken(cursor, ignored, sizeof ignored, 0, nullptr);
    }
    return kFields[std::min<std::size_t>(tokens > 0 ? tokens - 1 : 0, 4)];
}

// An unclosed quote swallows the fields behind it: when the line was used up
// at the refusal, the quote, not what then seems wrong, is the reason.
bool refuseLine(const char* line, const char* cursor, Why why) {
    if (why.wanted() && *cursor == '\0' && endsInsideQuotes(line)) {
        why.refuse("a quote is not closed: the %s runs to the end of the line",
                   fieldOfLastToken(line));
    }
    return false;
}

// line := name rule time command [flags] [ignored ...]
bool parseFields(const char* line, Event& event, Why why) {
    const char* cursor = line;
    char field[kFieldSize];
    extractToken(cursor, event.name, sizeof event.name, 0, nullptr);
    extractToken(cursor, field, sizeof field, 0, nullptr);
    if (!parseDateRule(field, event, why)) {
        return refuseLine(line, cursor, why);
    }
    extractToken(cursor, field, sizeof field, 0, nullptr);
    if (!parseTime(field, event, why)) {
        return refuseLine(line, cursor, why);
    }
    const bool commandGiven = *cursor != '\0';
    if (extractToken(cursor, event.command, sizeof event.command, 0, nullptr) == 0) {
        if (commandGiven) {
            why.refuse("command: empty");
        } else {
            why.refuse("command: missing");
        }
        return refuseLine(line, cursor, why);
    }
    extractToken(cursor, field, sizeof field, 0, nullptr);
    return parseFlags(field, event, why) || refuseLine(line, cursor, why);
}

}  // namespace

int readTimeOfDay(const char* text, unsigned short& hours, unsigned short& minutes) {
    int used = 0;
    return std::sscanf(text, "%2hu:%2hu%n", &hours, &minutes, &used) == 2 ? used : 0;
}

int parseEventLine(EventList& list, const char* line, std::string* why) {
    std::unique_ptr<Event> event(new (std::nothrow) Event{});
    if (event == nullptr) {
        Why(why).refuse("no memory left for the event");
        return -1;
    }
    if (!parseFields(line, *event, Why(why))) {
        return -1;
    }
    list.append(std::move(event));
    return 0;
}

}  // namespace tempolet
