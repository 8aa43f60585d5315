/*
 * Recognises crontab syntax in a line of an event file and words the advice on what to write
 * instead; an empty string means that no such habit was found. Crontab's time fields are parsed
 * into bit sets, and from these come the rule, the times of day and the suggested event line. A
 * whole crontab line is tried before the single fields of an event line, since its fields could
 * otherwise be taken for a rule and a time. The functions keep no state between calls: a rule
 * under repair is passed by value, edited and written back as text.
 */
#include "check/analysis/cron_habits.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "check/analysis/slips.h"
#include "check/check_source.h"
#include "check/check_text.h"
#include "schedule/event_parser.h"
#include "schedule/keyword_tables.h"
#include "support/ascii_case.h"
#include "support/token.h"

namespace tempolet {
namespace {

// The last byte of the array is left for the terminating null, so this is the longest command that
// fits whole.
constexpr std::size_t kCommandKept = sizeof(Event{}.command) - 1;
constexpr std::size_t kNameKept = sizeof(Event{}.name) - 1;

constexpr const char* kStartUp =
    "tempolet has no event at start-up: run the command where tempolet is started (before it "
    "in the script that starts it, or as an ExecStartPre= of its unit), or keep it in crontab";

// At most three digits, so that numberOf cannot overflow: its largest result is 999. Signs and
// empty text are refused.
bool isNumber(std::string_view text) {
    return !text.empty() && text.size() <= 3 && std::all_of(text.begin(), text.end(), isDigit);
}

// Expects text that isNumber has accepted; it does not check the digits itself.
int numberOf(std::string_view digits) {
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// ---- Weekdays and months, by the bits of their keywords ----

// The keyword of weekday `day`, 0 = Sunday: the row that names it alone.
const char* weekdayKeywordOf(int day) {
    // The masks hold Sunday in bit 1, one above the numbering used here. Comparing the whole mask
    // passes over rows that stand for several days.
    for (const KeywordRow& row : weekdayNames) {
        if (row.value == 1u << (day + 1)) {
            return row.keyword;
        }
    }
    return "";
}

// The weekday `word` names alone (Sun .. Sat, any case), 0 = Sunday; -1 when none.
int weekdayNamed(std::string_view word) {
    const KeywordRow* row = findKeyword(weekdayNames, word);
    // A keyword for several days has more than one bit set and gives -1, as an unknown word does.
    return row != nullptr && std::has_single_bit(row->value) ? std::countr_zero(row->value) - 1
                                                             : -1;
}

// Month n is bit n of the mask, so the lowest set bit is the month's number, 1 to 12.
int monthNamed(std::string_view word) {
    const KeywordRow* row = findKeyword(monthNames, word);
    return row != nullptr ? std::countr_zero(row->value) : -1;
}

// `month` must be 1 to 12: it is used as an index, which relies on the table listing the months in
// calendar order.
const char* monthKeywordOf(int month) {
    return monthNames[static_cast<std::size_t>(month - 1)].keyword;
}

constexpr unsigned kAllWeekdays = 0x7F;  // bit d: weekday d, 0 = Sunday

// Weekdays (bit d: weekday d) as a rule's day list writes them.
std::string weekdayList(unsigned days) {
    if (days == kAllWeekdays) {
        return "All";
    }
    // Bits 1 to 5, Monday to Friday.
    if (days == 0x3E) {
        return "Week";
    }
    // Bits 0 and 6, Sunday and Saturday.
    if (days == 0x41) {
        return "WeekEnd";
    }
    std::string list;
    for (int day = 0; day < 7; ++day) {
        if ((days >> day & 1u) != 0) {
            list += std::string(list.empty() ? "" : "|") + weekdayKeywordOf(day);
        }
    }
    return list;
}

// The set bits as a rule's list, lowest first: bits 1 and 15 give "1|15", and no bits give an
// empty string.
std::string numberList(std::uint64_t values) {
    std::string list;
    for (int value = 0; value < 64; ++value) {
        if ((values >> value & 1u) != 0) {
            list += (list.empty() ? "" : "|") + std::to_string(value);
        }
    }
    return list;
}

// ---- The time fields of a crontab line ----
//
// field = item *("," item); item = ("*" | value ["-" value]) ["/" step]; a
// value is a number, or for the months and weekdays its English name.

enum class Names { none, months, weekdays };

// `star` is kept beside the values because "*" and "1-31" set the same bits in a day field, yet
// crontab combines the two day fields differently for them.
struct CronField {
    std::uint64_t values = 0;  // bit n: value n
    bool star = false;         // begins with '*'
};

// Gives -1 for an unknown word and for a value outside `first` to `last`. As no field starts below
// 0, -1 cannot be mistaken for a value. Numbers are accepted in every field, names only where
// `names` says so.
int cronValue(std::string_view word, int first, int last, Names names) {
    int value = -1;
    if (isNumber(word)) {
        value = numberOf(word);
    } else if (names == Names::months) {
        value = monthNamed(word);
    } else if (names == Names::weekdays) {
        value = weekdayNamed(word);
    }
    return value >= first && value <= last ? value : -1;
}

bool addCronItem(std::string_view item, int first, int last, Names names, CronField& field) {
    int step = 1;
    const std::size_t slash = item.find('/');
    if (slash != std::string_view::npos) {
        // A step of 0 has to be refused here, or the loop below would never advance.
        if (!isNumber(item.substr(slash + 1)) || (step = numberOf(item.substr(slash + 1))) < 1) {
            return false;
        }
        item = item.substr(0, slash);
    }
    int from = first, to = last;
    if (item != "*") {
        const std::size_t dash = item.find('-');
        from = cronValue(item.substr(0, dash), first, last, names);
        // Without a dash, a value alone is itself, but a value with a step runs on to the field's
        // end: in the minutes, "5" is 5, while "5/20" is 5, 25 and 45.
        to = dash == std::string_view::npos ? (slash == std::string_view::npos ? from : last)
                                            : cronValue(item.substr(dash + 1), first, last, names);
        // Besides a reversed range such as "5-2", this catches an upper end that cronValue
        // refused, since -1 lies below any valid `from`.
        if (from < 0 || to < from) {
            return false;
        }
    }
    // Every field's largest value is below 64, so the shift stays within the 64-bit set.
    // Overlapping items set the same bits again and count once.
    for (int value = from; value <= to; value += step) {
        field.values |= std::uint64_t{1} << value;
    }
    return true;
}

bool parseCronField(std::string_view text, int first, int last, Names names, CronField& field) {
    field = {0, !text.empty() && text.front() == '*'};
    while (!text.empty()) {
        const std::size_t comma = std::min(text.find(','), text.size());
        if (!addCronItem(text.substr(0, comma), first, last, names, field)) {
            return false;
        }
        text.remove_prefix(std::min(comma + 1, text.size()));
    }
    // Empty text never enters the loop and is refused here. Callers may therefore rely on at least
    // one bit after a success.
    return field.values != 0;
}

// The five time fields of a crontab line: minute, hour, day, month, weekday.
struct CronTimes {
    CronField minutes, hours, days, months, weekdays;
};

bool parseCronTimes(const std::vector<std::string>& words, std::size_t at, CronTimes& times) {
    // The size is tested first, as the word indexes after it depend on it. A failure can leave
    // `times` partly filled, so it is to be used only after a success.
    if (words.size() < at + 5 || !parseCronField(words[at], 0, 59, Names::none, times.minutes) ||
        !parseCronField(words[at + 1], 0, 23, Names::none, times.hours) ||
        !parseCronField(words[at + 2], 1, 31, Names::none, times.days) ||
        !parseCronField(words[at + 3], 1, 12, Names::months, times.months) ||
        !parseCronField(words[at + 4], 0, 7, Names::weekdays, times.weekdays)) {
        return false;
    }
    // 7 is Sunday too.
    times.weekdays.values = (times.weekdays.values | times.weekdays.values >> 7) & kAllWeekdays;
    return true;
}

// @daily and its kin: the times each stands for, and the day list of a rule
// that names its days.
struct CronWord {
    const char* word;
    const char* fields;
    const char* days;
};

// The rows are static, so the returned pointer stays valid after the call; null means an unknown
// word. @reboot has no row, because it stands for no time, and callers test for it first.
const CronWord* cronWordOf(std::string_view word) {
    static constexpr CronWord kWords[] = {
        {"@yearly", "0 0 1 1 *", "1-Jan"}, {"@annually", "0 0 1 1 *", "1-Jan"},
        {"@monthly", "0 0 1 * *", "1"},    {"@weekly", "0 0 * * 0", "Sun"},
        {"@daily", "0 0 * * *", "All"},    {"@midnight", "0 0 * * *", "All"},
        {"@hourly", "0 * * * *", "All"}};
    for (const CronWord& entry : kWords) {
        if (equalsIgnoringCase(word, entry.word)) {
            return &entry;
        }
    }
    return nullptr;
}

// ---- The event line of a crontab line ----

// The rule of the dates that `times` names: false, with why, when no rule names
// exactly them. Crontab takes the days that either day field names, but both
// when one of them begins with '*'.
bool ruleOfCronTimes(const CronTimes& times, std::string& rule, std::string& why) {
    // Bits 1 to 31, the whole day field.
    const bool allDays = times.days.values == 0xFFFFFFFEu;
    const bool allWeekdays = times.weekdays.values == kAllWeekdays;
    const std::string days = numberList(times.days.values);
    const std::string weekdays = weekdayList(static_cast<unsigned>(times.weekdays.values));
    if (times.days.star || times.weekdays.star) {
        if (!allDays && !allWeekdays) {
            why =
                "crontab takes only the days that both its day and its weekday field name, as "
                "one of them begins with '*', and a rule takes those that either names";
            return false;
        }
        rule = allDays ? weekdays : days;
    } else {
        // Without a '*', either field is enough, just as in a rule's list: days "1,15" and weekday
        // "5" become "1|15|Fri". If one of them already covers every day, the union is every day.
        rule = allDays || allWeekdays ? "All" : days + "|" + weekdays;
    }
    // Bits 1 to 12, the whole year, which a rule expresses by having no month list.
    if (times.months.values != 0x1FFEu) {
        std::string months;
        for (int month = 1; month <= 12; ++month) {
            if ((times.months.values >> month & 1u) != 0) {
                months += std::string(months.empty() ? "" : "|") + monthKeywordOf(month);
            }
        }
        rule += "-" + months;
    }
    return true;
}

// A quote inside the text is written twice, so that it does not end the quoted field.
std::string doubleQuoted(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// The command of a crontab line as an event line's command field: false, with
// why, when no field runs the same. Crontab makes \% a % and gives what
// follows a bare % to the command as its input; in the event file %% is a %.
bool commandOfCron(std::string_view raw, std::string& field, std::string& why) {
    std::string command;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // The pair has to be recognised before a bare %, and the extra step of `i` keeps its %
        // from being read again as one.
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '%') {
            command += '%';
            ++i;
        } else if (raw[i] == '%') {
            why =
                "crontab gives what follows a % to the command as its input, which an event "
                "line cannot: put the command in a script and name the script";
            return false;
        } else {
            command += raw[i];
        }
    }
    // Measured before % is doubled, because the doubling belongs to the event file's notation and
    // not to the command itself.
    if (command.size() > kCommandKept) {
        why = "its command has " + std::to_string(command.size()) +
              " characters, and an event keeps " + std::to_string(kCommandKept) +
              ": put the command in a script and name the script";
        return false;
    }
    std::string escaped;
    for (char c : command) {
        escaped += c == '%' ? std::string("%%") : std::string(1, c);
    }
    // A space, tab, quote or semicolon would end or alter an unquoted field, so the command is
    // quoted when it holds one of them.
    field = escaped.find_first_of(" \t\";") != std::string::npos ? doubleQuoted(escaped) : escaped;
    return true;
}

// The name of a job that runs `command`: its program's file name, without
// quotes.
std::string jobName(std::string_view command) {
    std::string_view program = command.substr(0, command.find_first_of(" \t"));
    // Without a slash, rfind gives npos, and adding 1 wraps it to 0, so nothing is removed.
    // "/usr/bin/backup.sh -q" has its last slash at 8, loses 9 characters and becomes "backup.sh".
    program.remove_prefix(std::min(program.size(), program.rfind('/') + 1));
    std::string name;
    // The cut comes before quotes are dropped, so the name can end up shorter than the limit but
    // not longer.
    for (char c : program.substr(0, kNameKept)) {
        name += c == '"' || c == '\'' ? "" : std::string(1, c);
    }
    return name.empty() ? "job" : name;
}

// Combines every set hour with every set minute, earliest first, because the hours are the outer
// loop. `count` must be the number of these combinations: above 4, the first two and the last are
// read without a check.
std::string timesList(std::uint64_t hours, std::uint64_t minutes, std::size_t count) {
    std::vector<int> times;
    for (int hour = 0; hour < 24; ++hour) {
        for (int minute = 0; minute < 60; ++minute) {
            if ((hours >> hour & 1u) != 0 && (minutes >> minute & 1u) != 0) {
                times.push_back(hour * 60 + minute);
            }
        }
    }
    if (count <= 4) {
        std::string list;
        for (int time : times) {
            list += (list.empty() ? "" : ", ") + hoursMinutes(time);
        }
        return list;
    }
    return hoursMinutes(times[0]) + ", " + hoursMinutes(times[1]) + ", ... " +
           hoursMinutes(times.back());
}

// What to write for a crontab line of `times` and the command `raw`: its event
// line, the lines it takes, or why none does the same.
std::string cronLineAdvice(const CronTimes& times, std::string_view raw, std::string name) {
    std::string rule, command, why;
    // `why` is set by whichever check fails first, so a line with both faults is told about its
    // dates.
    if (!ruleOfCronTimes(times, rule, why) || !commandOfCron(raw, command, why)) {
        return "no event line runs it the same: " + why;
    }
    if (name.empty()) {
        name = jobName(raw);
    }
    // The lowest bits give the earliest time of the day: hours 2 and 14 with minute 30 give 02:30.
    // A parsed field has at least one bit, so neither result can be 64.
    const int hour = std::countr_zero(times.hours.values);
    const int minute = std::countr_zero(times.minutes.values);
    const std::string line = doubleQuoted(name) + " " + rule + " " +
                             hoursMinutes(hour * 60 + minute) + " " + command + " V";
    // Each hour runs at each minute: "0,30 9-17" has 2 minutes and 9 hours, so 18 times a day and
    // as many event lines.
    const std::size_t count = static_cast<std::size_t>(std::popcount(times.hours.values) *
                                                       std::popcount(times.minutes.values));
    if (count == 1) {
        return "write " + line;
    }
    return "it runs " + std::to_string(count) +
           " times a day, and an event line has one time of day: write " + std::to_string(count) +
           " lines, one for each time in the order of their times, such as " + line;
}

// The text of `text` from its token number `index` (from 0) to its end.
std::string_view fromToken(std::string_view text, std::size_t index) {
    // The copy gives extractToken a null-terminated line to advance through. The cursor's offset
    // in it is then applied to `text`, so the result views the caller's characters and not this
    // local string.
    const std::string line(text);
    const char* cursor = line.c_str();
    char dropped[1];  // each token is taken into it, cut to nothing
    for (std::size_t i = 0; i < index && *cursor != '\0'; ++i) {
        extractToken(cursor, dropped, sizeof dropped, 0, nullptr);
    }
    std::string_view rest = text.substr(static_cast<std::size_t>(cursor - line.c_str()));
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) {
        rest.remove_suffix(1);
    }
    return rest;
}

// Takes the words from `from` up to but not including `to`. They are joined by single spaces,
// whatever the line had between them.
std::string joinedWords(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    std::string joined;
    for (std::size_t i = from; i < to; ++i) {
        joined += (i > from ? " " : "") + words[i];
    }
    return joined;
}

// A line of five time fields and a command from the word `at` on, or of
// @daily and its kin: what to write for it after `lead`, or empty.
std::string cronLineReason(std::string_view text, const std::vector<std::string>& words,
                           std::size_t at, const std::string& name, const std::string& lead) {
    CronTimes times;
    // More than five words are needed from `at` on, as five times without a command are no crontab
    // line.
    if (words.size() > at + 5 && parseCronTimes(words, at, times)) {
        return lead + "'" + joinedWords(words, at, at + 5) + "' are the times of a crontab line: " +
               cronLineAdvice(times, fromToken(text, at + 5), name);
    }
    if (words.size() <= at + 1 || words[at].empty() || words[at][0] != '@') {
        return "";
    }
    // Comes before the table lookup, which does not know @reboot and would end in an empty reason.
    if (equalsIgnoringCase(words[at], "@reboot")) {
        return lead + "'" + words[at] + "' is crontab's start-up: " + kStartUp;
    }
    const CronWord* word = cronWordOf(words[at]);
    // The word's own five fields go through the same parser as a pasted line, so both forms get
    // their advice from the same code.
    if (word == nullptr || !parseCronTimes(tokensOf(word->fields), 0, times)) {
        return "";
    }
    return lead + "'" + words[at] + "' is crontab's '" + word->fields +
           "': " + cronLineAdvice(times, fromToken(text, at + 1), name);
}

// ---- Crontab's words in the fields of an event line ----

bool isTimeOfDay(const std::string& text) {
    unsigned short hours = 0, minutes = 0;
    return readTimeOfDay(text.c_str(), hours, minutes) > 0;
}

// "An event line has one time of day: ..." for `count` times, `list` of them.
std::string oneLineEachTime(std::size_t count, const std::string& list) {
    return "an event line has one time of day: write an event line for each time, " +
           std::to_string(count) + " a day, in the order of their times: " + list;
}

// "@daily" in the place of the rule, before a time of day, or of the time.
std::string cronWordReason(const std::string& given, bool asTime) {
    const std::string shown =
        std::string(asTime ? "time of day: '" : "rule: '") + given + "' is crontab's";
    if (equalsIgnoringCase(given, "@reboot")) {
        return shown + " start-up: " + kStartUp;
    }
    const CronWord* word = cronWordOf(given);
    if (word == nullptr) {
        return "";
    }
    // Answered before the day lists are used: @hourly shares "All" with @daily, and as a time it
    // would otherwise be told to write 00:00 alone.
    if (equalsIgnoringCase(given, "@hourly")) {
        return shown + " every hour, and " +
               (asTime ? oneLineEachTime(24, "00:00, 01:00, ... 23:00")
                       : "an event line has one time of day: write 24 lines, All 00:00, All "
                         "01:00, ... All 23:00");
    }
    // A time of day follows the word here, so only the day list is suggested and the given time is
    // kept.
    if (!asTime) {
        return shown + ", and a rule names the days: write " + word->days;
    }
    // The string_view makes this compare characters rather than pointers. Only @daily and
    // @midnight get this far with "All"; @weekly, for one, goes on to "Sun 00:00", as its rule has
    // to change too.
    if (std::string_view(word->days) == "All") {
        return shown + " midnight: write 00:00";
    }
    return shown + " " + word->days + " 00:00: write that in place of the rule and the time";
}

// "*/10", "*:15", "10:*", "0,30": a time of day that crontab's fields repeat.
std::string repeatedTimeReason(const std::string& time) {
    // Text without any of these characters cannot repeat, and is left to the later checks.
    if (time.find_first_of("*/,") == std::string::npos) {
        return "";
    }
    const std::size_t colon = time.find(':');
    CronField hours, minutes;
    const bool read = colon == std::string::npos
                          ? parseCronField("*", 0, 23, Names::none, hours) &&
                                parseCronField(time, 0, 59, Names::none, minutes)
                          : parseCronField(time.substr(0, colon), 0, 23, Names::none, hours) &&
                                parseCronField(time.substr(colon + 1), 0, 59, Names::none, minutes);
    if (!read) {
        return "";
    }
    const std::size_t count =
        static_cast<std::size_t>(std::popcount(hours.values) * std::popcount(minutes.values));
    const std::string shown = "time of day: '" + time + "'";
    // A step can overshoot its range: "10/20:30" starts at hour 10, and the next, 30, is past 23,
    // so 10:30 is the one time left.
    if (count == 1) {
        return shown + " is one time: write " + timesList(hours.values, minutes.values, 1);
    }
    return shown + " repeats, and " +
           oneLineEachTime(count, timesList(hours.values, minutes.values, count));
}

// A rule as its three lists, and written back.
struct RuleParts {
    // Whether a list is present is kept apart from its text, so that a list can be dropped by
    // clearing its flag, and an empty one still keeps its ',' or '-'.
    std::string days, weeks, months;
    bool hasWeeks = false, hasMonths = false;

    static RuleParts of(const std::string& rule) {
        const RuleLists lists = listsOf(rule);
        return {std::string(lists.days), std::string(lists.weeks), std::string(lists.months),
                lists.hasWeeks, lists.hasMonths};
    }
    std::string text() const {
        return days + (hasWeeks ? "," + weeks : "") + (hasMonths ? "-" + months : "");
    }
};

// An empty list gives one empty item, and a '|' at the end gives an empty last one, so the result
// is never empty.
std::vector<std::string> itemsOf(const std::string& list) {
    std::vector<std::string> items;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t bar = std::min(list.find('|', start), list.size());
        items.push_back(list.substr(start, bar - start));
        start = bar + 1;
    }
    return items;
}

std::string joinedItems(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items) {
        list += (list.empty() ? "" : "|") + item;
    }
    return list;
}

// Crontab's forms in the day list: "*", "*/2", "L", "FriL", "Fri#2".
std::string dayItemReason(RuleParts parts) {
    // `item` refers into `items`, so replacing it and joining them again keeps its neighbours:
    // "*|15" is mended to "All|15". The message's opening is built beforehand, while the item
    // still has its old text.
    std::vector<std::string> items = itemsOf(parts.days);
    for (std::string& item : items) {
        const std::string shown = "rule: '" + item + "'";
        if (item == "*") {
            item = "All";
            parts.days = joinedItems(items);
            return shown + " is crontab's every day, which a rule writes All: write " +
                   parts.text();
        }
        if (item.starts_with("*/") && isNumber(item.substr(2)) && numberOf(item.substr(2)) >= 1) {
            CronField days;
            parseCronField(item, 1, 31, Names::none, days);
            item = numberList(days.values);
            parts.days = joinedItems(items);
            return shown + " repeats, and a rule lists its days with '|': write " + parts.text();
        }
        // No replacement is offered, as the last seven days are not the same as the last day.
        if (equalsIgnoringCase(item, "L")) {
            return shown +
                   " is crontab's last day of a month, which a rule cannot name: its days are "
                   "numbers, and week 5 is the last seven days of a month (Fri,5 is the last "
                   "Friday)";
        }
    }
    // A rule has one week list for all its days, so a week meant for one of several items, or
    // added to weeks already given, has no direct rewriting.
    if (items.size() != 1 || parts.hasWeeks) {
        return "";
    }
    // One weekday with crontab's week: "FriL" is the last, "Fri#2" the second.
    const std::string& item = items[0];
    const std::size_t hash = item.find('#');
    const bool last = item.size() > 1 && (item.back() == 'L' || item.back() == 'l');
    // "Fri#2" splits into "Fri" and "2". Without a '#', the last character is taken off and the
    // week is 5, so "5L" becomes day 5, Friday, and is written "Fri,5".
    const std::string day = item.substr(0, hash != std::string::npos ? hash : item.size() - 1);
    const std::string week = hash != std::string::npos ? item.substr(hash + 1) : "5";
    // The remainder turns 7 into 0, Sunday. It would also turn 8 into Monday, which is why the
    // test below looks at the number itself again.
    const int weekday = isNumber(day) ? numberOf(day) % 7 : weekdayNamed(day);
    if ((hash == std::string::npos && !last) || weekday < 0 || !isNumber(week) ||
        numberOf(week) < 1 || numberOf(week) > 5 || (isNumber(day) && numberOf(day) > 7)) {
        return "";
    }
    parts.days = weekdayKeywordOf(weekday);
    parts.weeks = week;
    parts.hasWeeks = true;
    return "rule: '" + item + "' is crontab's " + (last ? "last " : "") + parts.days +
           (last ? "" : " of week " + week) + " of a month: weeks follow ','" +
           (last ? ", and week 5 is the last seven days of a month" : "") + ": write " +
           parts.text();
}

// Crontab's forms in the week and month lists: "L" and "*".
std::string weekAndMonthReason(RuleParts parts) {
    std::vector<std::string> weeks = itemsOf(parts.weeks);
    for (std::string& item : weeks) {
        const bool cron = equalsIgnoringCase(item, "L");
        if (parts.hasWeeks && (cron || equalsIgnoringCase(item, "last"))) {
            const std::string shown =
                "rule: '" + item + (cron ? "' is crontab's last" : "' is no week number");
            // Only this item changes, so "Fri,1|L" is mended to "Fri,1|5".
            item = "5";
            parts.weeks = joinedItems(weeks);
            return shown + ", and week 5 is the last seven days of a month: write " + parts.text();
        }
    }
    if (parts.hasWeeks && parts.weeks == "*") {
        // With the flag cleared, text() leaves out the comma as well as the list: "Fri,*-Jan"
        // becomes "Fri-Jan".
        parts.hasWeeks = false;
        return "rule: '*' is crontab's every week, which a rule writes without a week list: "
               "write " +
               parts.text();
    }
    if (parts.hasMonths && parts.months == "*") {
        parts.hasMonths = false;
        return "rule: '*' is crontab's every month, which a rule writes without a month list: "
               "write " +
               parts.text();
    }
    return "";
}

}  // namespace

std::string cronEventReason(std::string_view text) {
    const std::vector<std::string> words = tokensOf(text);
    // Word 0 is the event's name and word 1 its rule, so a shorter line has nothing to examine.
    if (words.size() < 2) {
        return "";
    }
    const std::string& rule = words[1];
    // A time of day after the '@' word shows that it stands for the rule alone. Without one, as in
    // "Backup @daily run.sh", the rest is read as a crontab line that was given a name.
    if (!rule.empty() && rule[0] == '@' && words.size() > 2 && isTimeOfDay(words[2])) {
        return cronWordReason(rule, false);
    }
    std::string reason = cronLineReason(text, words, 1, words[0], "rule: ");
    // Each further check runs only while no reason has been found, so the first habit recognised
    // is the one reported. The time is examined before the rule's lists.
    if (reason.empty() && words.size() > 2 && !words[2].empty() && words[2][0] == '@') {
        reason = cronWordReason(words[2], true);
    }
    if (reason.empty() && words.size() > 2) {
        reason = repeatedTimeReason(words[2]);
    }
    if (reason.empty()) {
        reason = dayItemReason(RuleParts::of(rule));
    }
    return reason.empty() ? weekAndMonthReason(RuleParts::of(rule)) : reason;
}

std::string cronStatementHint(std::string_view text) {
    // Such a line has no event name in front, so the fields start at word 0, and the empty name
    // makes cronLineAdvice take one from the command.
    return cronLineReason(text, tokensOf(text), 0, "", "; ");
}

std::string cronWeekdayRange(int from, int to) {
    if (from < 0 || to > 7 || from >= to) {
        return "";
    }
    unsigned days = 0;
    for (int day = from; day <= to; ++day) {
        // Both 0 and 7 land on bit 0, so 5 to 7 sets Friday, Saturday and Sunday. The list starts
        // from Sunday: "Sun|Fri|Sat".
        days |= 1u << (day % 7);
    }
    return weekdayList(days);
}

}  // namespace tempolet
