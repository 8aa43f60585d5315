/*
 * Guesses what a person meant by a line that the parser refused, or loaded in another sense than
 * written, and says what to write instead. The scheduler's token extractor cuts the line into
 * words, so that word 0 is the name, 1 the rule, 2 the time, 3 the command and 4 the flags. For a
 * refused event line, the start of the parser's reason decides which guesses are tried; an empty
 * string means "no guess" and lets the next one try, so their order matters. For a loaded line the
 * findings become warnings.
 */
#include "check/analysis/slips.h"

#include <algorithm>
#include <cstddef>

#include "check/analysis/cron_habits.h"
#include "check/analysis/other_names.h"
#include "check/check_source.h"
#include "check/check_text.h"
#include "eventfile/statements.h"
#include "schedule/event_parser.h"
#include "schedule/keyword_tables.h"
#include "support/ascii_case.h"
#include "support/token.h"

namespace tempolet {
namespace {

// ---- The words of a line ----

// A token of a line, as the token extractor takes it (quotes removed), and
// where it stands in the line.
struct Word {
    std::string text;
    // Offsets into the whole line, so that rawText can cut out the words with the quotes and
    // blanks that `text` has lost.
    std::size_t start;
    std::size_t end;  // before the blanks behind it
};

// An empty line gives no words at all, so callers that use words[0] must test for that or know
// that the line holds something.
std::vector<Word> wordsOf(std::string_view text) {
    // The extractor needs a terminated string, which a string_view does not promise. Offsets in
    // this copy are also offsets in `text`.
    const std::string line(text);
    const char* const base = line.c_str();
    std::vector<Word> words;
    for (const char* cursor = base; *cursor != '\0';) {
        while (*cursor == ' ' || *cursor == '\t') {
            ++cursor;
        }
        const std::size_t start = static_cast<std::size_t>(cursor - base);
        // With no buffer the call only measures the token; the second call copies it and leaves
        // the cursor behind it.
        const int whole = extractToken(cursor, nullptr, 0, 0, nullptr);
        std::vector<char> buffer(static_cast<std::size_t>(whole) + 1);
        const int length = extractToken(cursor, buffer.data(), buffer.size(), 0, nullptr);
        std::size_t end = static_cast<std::size_t>(cursor - base);
        // The extractor may leave the cursor behind the blanks that follow, so the end is drawn
        // back to the token's last character. The test against `start` keeps it from running into
        // the word before.
        while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t')) {
            --end;
        }
        words.push_back({std::string(buffer.data(), static_cast<std::size_t>(length)), start, end});
    }
    return words;
}

std::size_t digitRun(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && isDigit(text[n])) {
        ++n;
    }
    return n;
}

// Reads four digits at most, so the value cannot overflow: "12345" gives 1234. Empty text gives 0.
// Letters are not refused but give a meaningless value, so the result counts only where the text
// is known to be digits.
int numberOf(std::string_view digits) {
    int value = 0;
    for (char c : digits.substr(0, 4)) {
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isNumber(std::string_view text) {
    return !text.empty() && digitRun(text) == text.size();
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return std::string_view(text).starts_with(prefix);
}

// ---- Weekdays and months ----

// The weekday of `word`, 0 = Sunday, as a keyword or in another form
// (other_names.h); -1 when it names no single day.
int weekdayOf(std::string_view word) {
    // Words that mean several days, such as "weekdays", do find a keyword, but its row stands for
    // no single day and the result is -1.
    const char* keyword = weekdayKeywordOf(word);
    return weekdayOfRow(findKeyword(weekdayNames, keyword != nullptr ? keyword : word));
}

// The month of `word`, 1 to 12, as a keyword or in another form; 0 when none.
int monthOf(std::string_view word) {
    const char* keyword = monthKeywordOf(word);
    const KeywordRow* row = findKeyword(monthNames, keyword != nullptr ? keyword : word);
    // The position in the table is the month, so monthNames must stay in calendar order: "Mar" is
    // row 2 and gives 3.
    return row != nullptr ? static_cast<int>(row - monthNames.data()) + 1 : 0;
}

// `month` must be 1 to 12; a 0 would wrap to a huge index.
const char* monthKeyword(int month) {
    return monthNames[static_cast<std::size_t>(month - 1)].keyword;
}

// ---- Ranges ----

enum class Kind { none, weekday, number, month };

// Names of several days ("Week", "weekdays") are no single weekday and no month, so they give
// `none` and cannot be the end of a range.
Kind kindOf(std::string_view atom) {
    if (isNumber(atom)) {
        return Kind::number;
    }
    if (weekdayOf(atom) >= 0) {
        return Kind::weekday;
    }
    return monthOf(atom) > 0 ? Kind::month : Kind::none;
}

// Days from `from` to `to`, 0 = Sunday, on through the week end: Week,
// WeekEnd and All where they fit.
std::string weekdayRange(int from, int to) {
    // Adding 7 before the remainder carries a range over the week end: Friday to Monday is (1 - 5
    // + 7) % 7 + 1 = 4 days, Fri|Sat|Sun|Mon. Monday to Sunday gives 7, which is "All".
    const int count = (to - from + 7) % 7 + 1;
    if (count == 7) {
        return "All";
    }
    if (from == 1 && to == 5) {
        return "Week";
    }
    if (from == 6 && to == 0) {
        return "WeekEnd";
    }
    std::string days;
    for (int i = 0; i < count; ++i) {
        days += std::string(i > 0 ? "|" : "") + weekdayKeyword((from + i) % 7);
    }
    return days;
}

// Counts upwards only and gives an empty text when `from` is above `to`; rangeItems checks the
// bounds before it calls.
std::string numberRange(int from, int to) {
    std::string numbers;
    for (int n = from; n <= to; ++n) {
        numbers += (n > from ? "|" : "") + std::to_string(n);
    }
    return numbers;
}

std::string monthRange(int from, int to) {
    std::string months;
    // Wraps over the new year as weekdayRange does over the week end: November to February is (2 -
    // 11 + 12) % 12 + 1 = 4 months, Nov|Dec|Jan|Feb.
    for (int i = 0, count = (to - from + 12) % 12 + 1; i < count; ++i) {
        months += std::string(i > 0 ? "|" : "") + monthKeyword((from - 1 + i) % 12 + 1);
    }
    return months;
}

// What a range from `a` to `b` of `kind` lists, with '|'; empty when it has
// no sound reading (15-1, week 7).
std::string rangeItems(Kind kind, std::string_view a, std::string_view b, bool weeks) {
    switch (kind) {
        case Kind::weekday:
            return weekdayRange(weekdayOf(a), weekdayOf(b));
        case Kind::month:
            return monthRange(monthOf(a), monthOf(b));
        default: {
            const int from = numberOf(a), to = numberOf(b), last = weeks ? 5 : 31;
            // Both ends must differ and rise, within 1 to 5 for weeks or 1 to 31 for days.
            // Weekdays and months have no such test because they wrap.
            return from >= 1 && from < to && to <= last ? numberRange(from, to) : "";
        }
    }
}

// A range in a rule: "Mon-Fri", "1..15", "Jan-Mar".
struct Range {
    // `end` is one past the last character, so the text before `start` and from `end` on can be
    // put around the mended items.
    std::size_t start, end;  // in the rule
    Kind kind;
    bool weeks;  // numbers of the week list
    // May be empty although a range was found: its ends are of one kind, but it has no list to
    // offer.
    std::string items;
};

// The first range of `rule`: two keywords or numbers of one kind with "-" or
// ".." between them. (1-Jan is a day and a month, no range.) Numbers are
// weeks after a ',', or from the start with `weeks`.
bool findRange(std::string_view rule, Range& range, bool weeks = false) {
    std::size_t atomStart = 0;
    // Runs up to and including rule.size(), so that the end of the rule closes an atom as a
    // separator does. In "Mon-Fri" the walk stops at 3 with the atom "Mon", takes "Fri" from 4 to
    // 7, finds two weekdays and reports 0 to 7.
    for (std::size_t i = 0; i <= rule.size();) {
        const bool dots = rule.substr(i, 2) == "..";
        if (i < rule.size() && !dots && rule[i] != '-' && rule[i] != '|' && rule[i] != ',') {
            ++i;
            continue;
        }
        const std::string_view atom = rule.substr(atomStart, i - atomStart);
        const std::size_t next = i + (dots ? 2 : 1);
        // At the end of the rule there is no character to read, hence the test of `i` before
        // rule[i]. An empty atom, as in "-5", begins no range.
        if ((dots || (i < rule.size() && rule[i] == '-')) && !atom.empty()) {
            const std::size_t nextEnd = std::min(rule.find_first_of("|,-.", next), rule.size());
            const std::string_view after = rule.substr(next, nextEnd - next);
            const Kind kind = kindOf(atom);
            // Ends of different kinds are passed over and the walk goes on, so "1-Jan|Feb-Mar"
            // still yields Feb-Mar.
            if (kind != Kind::none && kind == kindOf(after)) {
                range = {atomStart, nextEnd, kind, weeks, rangeItems(kind, atom, after, weeks)};
                return true;
            }
        }
        // A ',' opens the week list and a '-' closes it, while '|' and ".." leave the flag alone:
        // in "Mon,1..3" the numbers are weeks.
        if (i < rule.size() && (rule[i] == ',' || rule[i] == '-')) {
            weeks = rule[i] == ',';
        }
        atomStart = next;
        i = next;
    }
    return false;
}

// Gives the readings that a range can have, with the rest of the rule kept around each. For "1-5"
// that is 1-May first, then 1|2|3|4|5 for the days, and crontab's weekdays if one keyword covers
// them. With `refused` false, a range that cannot be meant as a month is only named, without a
// mending.
std::string rangeReason(std::string_view rule, const Range& range, bool refused) {
    const std::string_view text = rule.substr(range.start, range.end - range.start);
    const bool dash = text.find("..") == std::string_view::npos;
    const std::size_t cut = text.find_first_of("-.");
    // Has a meaning only for a range of numbers, which the next condition tests before it looks at
    // the value.
    const int to = numberOf(text.substr(text.find_last_of("-.") + 1));
    // 1-3 may be the 1st of March, written with a number, as well as three days.
    if (dash && range.kind == Kind::number && to >= 1 && to <= 12) {
        const std::string before(rule.substr(0, range.start)), after(rule.substr(range.end));
        const std::string from(text.substr(0, cut));
        // 1-5 is also crontab's Monday to Friday: said where a keyword names it.
        std::string cron = range.weeks ? "" : cronWeekdayRange(numberOf(from), to);
        // A list such as two days joined by '|' is no row of the table, so the crontab reading is
        // dropped unless it is a single keyword.
        if (findKeyword(weekdayNames, cron) == nullptr) {
            cron.clear();
        }
        const std::string asCron =
            cron.empty() ? ""
                         : before + cron + after + " for crontab's weekdays " + std::string(text);
        // There is no day 0, so "0-" followed by a month would be no mending; only the crontab
        // reading is left.
        if (numberOf(from) == 0 && !cron.empty()) {
            return "rule: '" + std::string(text) +
                   "' is a range, and a rule has none ('-' starts the months): write " + asCron;
        }
        std::string reason = "rule: '" + std::string(text) +
                             "': '-' starts the months, and months are written as words: write " +
                             before + from + "-" + monthKeyword(to) + after;
        // For "15-1" there is no list of days, and the text stops at 15-Jan.
        if (!range.items.empty()) {
            reason += ", or " + before + range.items + after + " for the " +
                      (range.weeks ? "weeks " : "days ") + from + " to " + std::to_string(to);
        }
        return cron.empty() ? reason : reason + ", or " + asCron;
    }
    std::string reason = "rule: '" + std::string(text) + "' is a range, and a rule has none";
    if (dash && range.kind != Kind::month) {
        reason += " ('-' starts the months)";
    }
    if (!refused) {
        return reason;
    }
    // "20-15" comes here: 15 is no month and the days do not rise, so no list can be written out
    // for it.
    if (range.items.empty()) {
        return reason + ": list them with '|'";
    }
    return reason + ": write " + std::string(rule.substr(0, range.start)) + range.items +
           std::string(rule.substr(range.end));
}

// ---- Items of a rule ----

template <typename Visit>
std::string firstOfItems(std::string_view list, Visit&& visit) {
    // Calls `visit` on the items from left to right and returns its first text that is not empty.
    // Empty items, as in "Mon||Fri", are skipped, so a visitor may use item.front(). An empty list
    // gives an empty result, the same as a list with nothing to find.
    while (!list.empty()) {
        const std::size_t bar = std::min(list.find('|'), list.size());
        const std::string_view item = list.substr(0, bar);
        if (!item.empty()) {
            std::string found = visit(item);
            if (!found.empty()) {
                return found;
            }
        }
        // The last item has no '|' behind it; without the limit the view would be moved past its
        // end.
        list.remove_prefix(std::min(bar + 1, list.size()));
    }
    return "";
}

constexpr const char* kWeekdayKeywords =
    "Sun, Mon, Tue, Wed, Thu, Fri, Sat (or All, Week, WeekEnd)";

std::string dayItemReason(std::string_view item) {
    // Items that begin with a digit are left alone, also "1st": the parser reads their digits, and
    // warnOnItemsReadShort speaks of the rest.
    if (isDigit(item.front()) || findKeyword(weekdayNames, item) != nullptr) {
        return "";
    }
    const std::string shown = "rule: '" + std::string(item) + "'";
    // Real keywords have returned above, so what is found here is another form, such as "Monday",
    // and can be called no keyword.
    if (const char* keyword = weekdayKeywordOf(item)) {
        return shown + " is no weekday keyword: weekdays are written " + kWeekdayKeywords +
               ": write " + keyword;
    }
    if (const int month = monthOf(item)) {
        return shown + " is a month, and months come last, after '-': 1-" + monthKeyword(month) +
               " is the 1st of that month";
    }
    return "";
}

// The form decides the answer: "March" and "3" both lead to Mar, "Fri" is sent to the front of the
// rule, and "13" gets no guess.
std::string monthItemReason(std::string_view item) {
    if (findKeyword(monthNames, item) != nullptr) {
        return "";
    }
    const std::string shown = "rule: '" + std::string(item) + "'";
    if (const int month = monthOf(item)) {
        return shown + " is no month keyword: months are written Jan, Feb, ... Dec: write " +
               monthKeyword(month);
    }
    if (isNumber(item) && numberOf(item) >= 1 && numberOf(item) <= 12) {
        return shown + " is not a month: months are written as words, not numbers: write " +
               monthKeyword(numberOf(item));
    }
    if (weekdayOf(item) >= 0 || weekdayKeywordOf(item) != nullptr) {
        return shown + " is a weekday, and weekdays come first, before ',' and '-'";
    }
    return "";
}

std::string ruleItemReason(std::string_view rule) {
    // The lists are views into `rule`. Days are judged before months, and the week list is not
    // looked at here.
    const RuleLists lists = listsOf(rule);
    std::string reason = firstOfItems(lists.days, dayItemReason);
    return reason.empty() ? firstOfItems(lists.months, monthItemReason) : reason;
}

// Whether `rule` is a date rule the parser takes.
bool isRule(const std::string& rule) {
    // A blank or a quote would shift the fields of the line built below, and the parser would then
    // judge something other than `rule`.
    if (rule.empty() || rule.find_first_of(" \"") != std::string::npos) {
        return false;
    }
    // The name, time and command of the trial line are sound, so only the rule can make it fail.
    // The event goes into a list of its own, which ends with the call.
    EventList probe;
    return parseEventLine(probe, ("\"\" " + rule + " 0:00 x").c_str()) == 0;
}

// Whether `text` is exactly a time of day the parser takes, H:MM or HH:MM.
bool isTime(const std::string& text) {
    unsigned short hours = 0, minutes = 0;
    const int used = readTimeOfDay(text.c_str(), hours, minutes);
    // The whole text must have been read: in "7:30pm" something is left over, and "24:00" fails on
    // its hour.
    return used > 0 && static_cast<std::size_t>(used) == text.size() && hours <= 23 &&
           minutes <= 59;
}

// ---- Times ----

// 1 for "am", 2 for "pm", with or without dots, in any case; else 0.
int meridiemOf(std::string_view word) {
    const std::string lower = lowerAscii(word);
    if (lower == "am" || lower == "a.m." || lower == "a.m") {
        return 1;
    }
    return lower == "pm" || lower == "p.m." || lower == "p.m" ? 2 : 0;
}

// A clock reading as people write it: H, HH, H:MM, H.MM, HhMM or HHMM, and
// what follows it.
struct Reading {
    int hours = 0;
    int minutes = 0;
    char separator = 0;  // ':', '.', 'h', or 0 for none
    // A view into the text given to readClock, which must outlive the reading.
    std::string_view rest;
};

// Splits the text without judging the values: "2575" gives 25 and 75, and callers test the ranges.
// False means that it does not begin with one to four digits.
bool readClock(std::string_view text, Reading& reading) {
    const std::size_t digits = digitRun(text);
    if (digits == 3 || digits == 4) {
        // Without a separator the last two digits are the minutes: "730" is 7 and 30, "1930" is 19
        // and 30.
        reading = {numberOf(text.substr(0, digits - 2)), numberOf(text.substr(digits - 2, 2)), 0,
                   text.substr(digits)};
        return true;
    }
    if (digits == 0 || digits > 2) {
        return false;
    }
    reading = {numberOf(text.substr(0, digits)), 0, 0, text.substr(digits)};
    const std::string_view rest = reading.rest;
    // A separator counts only with exactly two digits behind it. In "7:5" the minutes stay 0 and
    // ":5" stays in `rest`, which tells the caller that the text was not read to its end.
    if (!rest.empty() && (rest[0] == ':' || rest[0] == '.' || rest[0] == 'h') &&
        digitRun(rest.substr(1)) == 2) {
        reading.separator = rest[0];
        reading.minutes = numberOf(rest.substr(1, 2));
        reading.rest = rest.substr(3);
    }
    return true;
}

// The remainder by 12 makes 12 am hour 0 and 12 pm hour 12; 7:30 pm is (7 + 12) * 60 + 30 = 1170
// minutes, 19:30. An hour outside 1 to 12 has no such reading, so the text names the range of the
// day instead of a time.
std::string twentyFourHour(const Reading& reading, int meridiem) {
    if (reading.hours < 1 || reading.hours > 12 || reading.minutes > 59) {
        return "the 24-hour time, 00:00 to 23:59";
    }
    return hoursMinutes((reading.hours % 12 + (meridiem == 2 ? 12 : 0)) * 60 + reading.minutes);
}

// "7:30 pm", "7 pm", "7pm": the am or pm is the next word, or follows the
// digits (7:30pm loads, with a warning of its own).
std::string twelveHourReason(const std::vector<Word>& words) {
    Reading reading;
    if (words.size() < 3 || !readClock(words[2].text, reading)) {
        return "";
    }
    int meridiem = meridiemOf(reading.rest);
    std::string written = words[2].text;
    // The next word is asked only when nothing follows the digits. In "7:30pm" the pm is already
    // in `rest`, and word 3 is the command.
    if (reading.rest.empty() && words.size() > 3) {
        meridiem = meridiemOf(words[3].text);
        written += " " + words[3].text;
    }
    if (meridiem == 0) {
        return "";
    }
    return "time of day: '" + written +
           "' is a 12-hour time, and tempolet reads 24-hour times, without am or pm: write " +
           twentyFourHour(reading, meridiem);
}

std::string otherTimeReason(const std::string& time) {
    Reading reading;
    // Text left over means that this is no bare clock reading, and no guess is made.
    if (!readClock(time, reading) || !reading.rest.empty()) {
        return "";
    }
    const std::string shown = "time of day: '" + time + "'";
    // Must come before the test of the hour below, which would let 24:00 pass without a word.
    if (reading.hours == 24 && reading.minutes == 0) {
        return shown +
               " is no time of day: a day runs from 00:00 to 23:59; write 00:00 for "
               "midnight, which begins the day";
    }
    // A sound time with a colon has nothing to mend here, and values out of range allow no guess.
    if (reading.hours > 23 || reading.minutes > 59 || reading.separator == ':') {
        return "";
    }
    const std::string mended = hoursMinutes(reading.hours * 60 + reading.minutes);
    // One or two characters can only be the hour, since the reading took up the whole text.
    if (time.size() <= 2) {
        return shown + " has no minutes: write " + mended;
    }
    return shown + ": hours and minutes are written with a colon: write " + mended;
}

// ---- Blanks where a field has none ----

bool isRuleSeparator(char c) {
    return c == '|' || c == ',' || c == '-';
}

// "Mon | Fri", "Mon |Fri", "Mon, 1": a blank ended the rule at a separator.
std::string blankInRuleReason(const std::vector<Word>& words) {
    if (words.size() < 2) {
        return "";
    }
    const std::string& rule = words[1].text;
    if (rule.empty()) {
        return "";
    }
    // A rule in quotes can hold blanks inside one word, so they are taken out of the word itself.
    if (rule.find(' ') != std::string::npos) {
        std::string joined = rule;
        joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
        return "rule: '" + rule + "' holds blanks, and a rule has none: write " + joined;
    }
    std::string joined = rule;
    std::size_t next = 2;
    // Joins words while a separator stands on either side of the blank. For "Mon | Fri 8:00" the
    // rule grows from "Mon" to "Mon|" to "Mon|Fri" and stops at the time, which is never joined.
    // The test for an empty word comes first because front() needs a character.
    while (next < words.size() && !words[next].text.empty() && !isTime(words[next].text) &&
           (isRuleSeparator(joined.back()) || isRuleSeparator(words[next].text.front()))) {
        joined += words[next++].text;
    }
    // What follows the words taken in must be the time, or they must make a rule.
    if (next == 2 || !(isRule(joined) || (next < words.size() && isTime(words[next].text)))) {
        return "";
    }
    return "rule: blanks end the rule at '" + rule + "': write " + joined + ", without blanks";
}

// The raw text of the words from `first` to `last` (inclusive).
std::string rawText(std::string_view text, const std::vector<Word>& words, std::size_t first,
                    std::size_t last) {
    // `words` must come from this same `text`. The cut keeps inner quotes and runs of blanks, so a
    // proposed command stays as it was typed.
    return std::string(text.substr(words[first].start, words[last].end - words[first].start));
}

std::string doubleQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        // Inside quotes a quote is written twice: say "hi" becomes "say ""hi""".
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

bool isFlagsField(std::string_view flags) {
    // The "x" is only a mark for an unknown item; an empty result means that each item is a known
    // flag. An empty field passes too.
    return firstOfItems(flags,
                        [](std::string_view item) {
                            return findKeyword(eventFlagNames, item) == nullptr ? std::string("x")
                                                                                : "";
                        })
        .empty();
}

// A flag as other programs write one: a single letter, -V, /V, verbatim.
bool looksLikeFlag(std::string_view field) {
    const std::string lower = lowerAscii(field);
    if (lower == "-v" || lower == "/v" || lower == "--v" || lower == "verbatim") {
        return true;
    }
    return firstOfItems(field,
                        [](std::string_view item) {
                            // Items may be joined by '|', so "R|X" passes as well, while a word
                            // such as "hello" does not.
                            const bool letter = item.size() == 1 && lowerAscii(item) >= "a" &&
                                                lowerAscii(item) <= "z";
                            return letter ? std::string() : std::string("x");
                        })
        .empty();
}

// The flags refused: a flag other than V, or the words of a command that
// holds blanks and has no quotes.
std::string flagsReason(std::string_view text, const std::vector<Word>& words) {
    // With exactly five words the last may be a wrong flag or the second word of an unquoted
    // command; its look decides. The caller makes sure that there are at least five.
    if (words.size() == 5 && looksLikeFlag(words[4].text)) {
        return "flags: '" + words[4].text +
               "' is not a flag: V, which runs the command as written, is the only one";
    }
    // In `echo hello V` the last word is a real flag: the command is words 3 to 4, and V is put
    // back behind the closing quote.
    const bool flagged = words.size() > 5 && isFlagsField(words.back().text);
    const std::size_t last = words.size() - (flagged ? 2 : 1);
    const std::string command = rawText(text, words, 3, last);
    return "command: '" + command +
           "' holds blanks, and a blank ends the command: put it in double quotes: " +
           doubleQuoted(command) + (flagged ? " " + words.back().text : "");
}

// Both words must fit the other's place, as in "8:00 Mon", or swapping them would not mend the
// line.
std::string swappedReason(const std::vector<Word>& words) {
    if (words.size() < 3 || !isTime(words[1].text) || !isRule(words[2].text)) {
        return "";
    }
    return "rule: '" + words[1].text + "' is a time of day, and the rule comes first: write " +
           words[2].text + " " + words[1].text;
}

// ---- Statements ----

// The edits that make `a` into `b`: letters left out, added, changed or
// swapped with their neighbour.
std::size_t editDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the number of edits from the first `i` letters of `a` to the first `j` of `b`.
    // Row 0 and column 0 are pure additions and removals.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two neighbours in the wrong order count as one edit instead of two: "logfiel" is one
            // away from "logfile".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// "Logfiel", "Log File", "LogFile=x.log": the statement meant, and how it is
// written.
std::string misspeltStatement(const std::vector<Word>& words) {
    // Each hint begins with its own ": ", because statementSlipReason puts it straight behind the
    // list of statements. Rows are tried in table order and the first that fits wins.
    const std::string first = lowerAscii(words[0].text);
    for (const StatementRow& row : statementRows()) {
        const char* const statement = row.keyword;
        const std::string lower = lowerAscii(statement);
        if (words.size() > 1 && equalsIgnoringCase(words[1].text, "file") &&
            first + "file" == lower) {
            return std::string(": ") + statement + " is one word";
        }
        const std::size_t joined = first.find_first_of("=:");
        if (joined != std::string::npos && first.substr(0, joined) == lower) {
            return std::string(": write ") + statement + " " + words[0].text.substr(joined + 1) +
                   ", with a blank between";
        }
        // Words under four letters are left out, as two edits would change most of such a word.
        if (first.size() >= 4 && editDistance(first, lower) <= 2) {
            return std::string(": write ") + statement;
        }
    }
    return "";
}

// An event written without the double quotes around its name: the first
// words up to a rule followed by a time.
std::string unquotedNameReason(std::string_view text, const std::vector<Word>& words) {
    // Word `k` is tried as the rule and the one behind it as the time, so a name of up to eight
    // words is found. In `Daily backup Mon 8:00 x` the match is at k = 2, and the name is "Daily
    // backup".
    for (std::size_t k = 1; k + 1 < words.size() && k <= 8; ++k) {
        if (isRule(words[k].text) && isTime(words[k + 1].text)) {
            std::string name = rawText(text, words, 0, k - 1);
            // Single quotes around the name are dropped, not put inside the double ones. The size
            // test keeps a lone quote from counting as both ends.
            if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
                name = name.substr(1, name.size() - 2);
            }
            // From the rule on, the line is copied as typed, quotes included.
            return "; an event line begins with its name in double quotes: write " +
                   doubleQuoted(name) + " " + std::string(text.substr(words[k].start));
        }
    }
    return "";
}

// ---- Loaded lines ----

// The first item of `list` that begins with digits and goes on ("1..15",
// "1st"): the parser reads its digits only. `what` is "day" or "week".
void warnOnItemsReadShort(std::uint32_t line, std::string_view list, const char* what, bool weeks,
                          std::vector<LineReport>& warnings) {
    const std::string found = firstOfItems(list, [](std::string_view item) {
        const std::size_t digits = digitRun(item);
        // "1st" has one digit in three characters and is reported as read as 1; "15" is all digits
        // and passes. Only the first such item of a list gets a warning.
        return digits > 0 && digits < item.size() ? std::string(item) : std::string();
    });
    if (found.empty()) {
        return;
    }
    const std::string number = found.substr(0, digitRun(found));
    Range range{};
    std::string fix = "write " + number;
    // "1..15" is read as 1 alone, so the mending is the whole list. `weeks` has to be passed on,
    // because the item by itself no longer shows which list it came from.
    if (findRange(found, range, weeks)) {
        fix = "a rule has no ranges: " +
              (range.items.empty() ? std::string("list them with '|'") : "write " + range.items);
    }
    warnings.push_back(warningAt(line,
                                 std::string(what) + " '" + found + "' of the rule is read as " +
                                     number + ": tempolet ignores '" + found.substr(number.size()) +
                                     "'",
                                 fix));
}

void warnOnMeridiemCommand(std::uint32_t line, const EventFields& fields, const Event& event,
                           std::vector<LineReport>& warnings) {
    Reading reading;
    // The line loads because pm stands in the command's place: "7:30 pm" runs a command "pm" at
    // 7:30. The event gives the time as loaded, the reading the time that was meant.
    const int meridiem = meridiemOf(fields.command);
    if (meridiem == 0 || !readClock(fields.time, reading)) {
        return;
    }
    warnings.push_back(warningAt(line,
                                 "'" + fields.time + " " + fields.command + "' is read as " +
                                     hoursMinutes(event.timeOfDay) + " and the command '" +
                                     fields.command + "'",
                                 "tempolet reads 24-hour times, without am or pm: write " +
                                     twentyFourHour(reading, meridiem) + ", then the command"));
}

void warnOnOpenQuote(std::uint32_t line, std::string_view text, std::vector<LineReport>& warnings) {
    if (!endsInsideQuotes(text)) {
        return;
    }
    const std::vector<Word> words = wordsOf(text);
    static const char* const kFields[] = {"name", "rule", "time of day", "command", "flags"};
    // The open quote takes in the rest of the line, so the last word is the field at fault. The
    // text holds a quote, so there is at least one word and the subtraction cannot wrap; words
    // past the fifth count as flags.
    const char* field = kFields[std::min<std::size_t>(words.size() - 1, 4)];
    warnings.push_back(warningAt(line,
                                 std::string("a quote is not closed: the ") + field +
                                     " runs to the end of the line: '" + words.back().text + "'",
                                 std::string("close the quote where the ") + field + " ends"));
}

}  // namespace

// "Mon|Fri,1|3-Jan" gives the days "Mon|Fri", the weeks "1|3" and the months "Jan". The lists are
// views, so the text of the rule must outlive them.
RuleLists listsOf(std::string_view rule) {
    RuleLists lists;
    const std::size_t dayEnd = std::min(rule.find_first_of(",-"), rule.size());
    lists.days = rule.substr(0, dayEnd);
    std::size_t monthStart = dayEnd;
    // Only a ',' before the first '-' opens a week list; a later one stays in the months.
    if (dayEnd < rule.size() && rule[dayEnd] == ',') {
        monthStart = std::min(rule.find('-', dayEnd + 1), rule.size());
        lists.weeks = rule.substr(dayEnd + 1, monthStart - dayEnd - 1);
        // Tells "Mon,", with an empty week list, from "Mon", which has none.
        lists.hasWeeks = true;
    }
    if (monthStart < rule.size()) {
        lists.months = rule.substr(monthStart + 1);
        lists.hasMonths = true;
    }
    return lists;
}

std::string eventSlipReason(std::string_view text, const std::string& parserReason) {
    // An open quote swallows the fields behind it, so guesses from the words would mislead; the
    // parser's own reason stands.
    if (startsWith(parserReason, "a quote is not closed")) {
        return "";
    }
    // Asked before all others, since a crontab line would also fit some of the guesses below, for
    // instance as a rule with numbers.
    if (std::string cron = cronEventReason(text); !cron.empty()) {
        return cron;
    }
    const std::vector<Word> words = wordsOf(text);
    const bool rule = startsWith(parserReason, "rule:");
    const bool time = startsWith(parserReason, "time of day:");
    // Behind the time, its am or pm is refused as the command or the flags.
    std::string reason = rule ? "" : twelveHourReason(words);
    if (reason.empty() && (rule || time)) {
        reason = blankInRuleReason(words);
    }
    // The swap is tried first, because word 2 is then a rule and otherTimeReason could take a bare
    // day number for an hour.
    if (reason.empty() && time) {
        reason = swappedReason(words);
        if (reason.empty() && words.size() > 2) {
            reason = otherTimeReason(words[2].text);
        }
    }
    // Ranges go before single items: listsOf splits "Mon-Fri" into the day Mon and the month Fri,
    // and the answer would be about a weekday in the wrong place.
    if (reason.empty() && rule && words.size() > 1) {
        Range range{};
        reason = findRange(words[1].text, range) ? rangeReason(words[1].text, range, true)
                                                 : ruleItemReason(words[1].text);
    }
    if (reason.empty() && startsWith(parserReason, "flags:") && words.size() > 4) {
        reason = flagsReason(text, words);
    }
    return reason;
}

std::string statementSlipReason(std::string_view text) {
    const std::vector<Word> words = wordsOf(text);
    if (words.empty()) {
        return "";
    }
    // From the narrowest guess to the widest: a near miss of a statement, a crontab habit, then an
    // event without quotes around its name. With no hint the result is empty, without the list of
    // statements.
    std::string hint = misspeltStatement(words);
    if (hint.empty()) {
        hint = cronStatementHint(text);
    }
    if (hint.empty()) {
        hint = unquotedNameReason(text, words);
    }
    if (hint.empty()) {
        return "";
    }
    return notAStatementReason(words[0].text) + hint;
}

std::string notAStatementReason(std::string_view found) {
    const std::span<const StatementRow> rows = statementRows();
    std::string expected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Commas between the names and "or" before the last: "A or B" for two rows, "A, B or C"
        // for three.
        expected += (i == 0                 ? ""
                     : i + 1 == rows.size() ? " or "
                                            : ", ") +
                    std::string(rows[i].keyword);
    }
    return "statement: expected " + expected + ", found '" + std::string(found) + "'";
}

void warnOnLoadedSlips(std::uint32_t line, std::string_view text, const EventFields& fields,
                       const Event& event, std::vector<LineReport>& warnings) {
    // Each check stands alone, so one line can get several warnings. A list that the rule lacks is
    // empty and gives none.
    const RuleLists lists = listsOf(fields.rule);
    warnOnItemsReadShort(line, lists.days, "day", false, warnings);
    warnOnItemsReadShort(line, lists.weeks, "week", true, warnings);
    warnOnMeridiemCommand(line, fields, event, warnings);
    warnOnOpenQuote(line, text, warnings);
}

std::vector<LineReport> unsetVariableWarnings(const CheckedFile& file) {
    std::vector<LineReport> warnings;
    // One warning for each reference, so a name used on two lines is reported on both.
    for (const UnsetReference& reference : file.unsetReferences) {
        const std::string& name = reference.name;
        warnings.push_back(warningAt(
            reference.line, "%" + name + "% is left as written: no variable " + name + " is set",
            "set " + name +
                " where tempolet starts (tempolet-check sees its own environment), or "
                "write %% for each % that is text"));
    }
    return warnings;
}

}  // namespace tempolet
