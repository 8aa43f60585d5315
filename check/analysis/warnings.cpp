/*
 * Builds the warnings for an event file in two stages. While the file loads, a visitor compares
 * the text of each event line with the event made from it and stores what it finds in the caller's
 * `LineWarnings`. Once loading is done, that list goes into a `FindingMerge` beside the findings
 * drawn from the whole file, and the merge is either left to the caller or drained into one
 * vector. Loading must therefore come first, with the same `LineWarnings` passed to both stages.
 */
#include "check/analysis/warnings.h"

#include <algorithm>

#include "check/analysis/clock_changes.h"
#include "check/analysis/cut_lines.h"
#include "check/analysis/late_order.h"
#include "check/analysis/paths.h"
#include "check/analysis/safety.h"
#include "check/analysis/slips.h"
#include "check/check_text.h"
#include "schedule/event_parser.h"
#include "support/ascii_case.h"

namespace tempolet {
namespace {

// The longest texts an event can hold: one less than each array, whose last place is for the
// terminating null. They follow the sizes in `Event`, so the limits and the numbers in the
// messages change with it.
constexpr std::size_t kNameKept = sizeof(Event{}.name) - 1;
constexpr std::size_t kCommandKept = sizeof(Event{}.command) - 1;

// The lengths come from the fields as written, because `event` already holds the shortened text,
// which the message quotes as what is left. A name of 39 characters passes; one of 40 is reported.
void warnOnCuts(std::uint32_t line, const EventFields& fields, const Event& event,
                std::vector<LineReport>& warnings) {
    if (fields.name.size() > kNameKept) {
        warnings.push_back(warningAt(line,
                                     "the name has " + std::to_string(fields.name.size()) +
                                         " characters; tempolet keeps the first " +
                                         std::to_string(kNameKept) + ": \"" + event.name + "\"",
                                     "shorten it to " + std::to_string(kNameKept) + " characters"));
    }
    if (fields.command.size() > kCommandKept) {
        warnings.push_back(
            warningAt(line,
                      "the command has " + std::to_string(fields.command.size()) +
                          " characters; tempolet keeps the first " + std::to_string(kCommandKept) +
                          ": " + event.command,
                      "shorten it, or put it in a script and make the script the command"));
    }
}

// The time read as the parser reads it; anything behind the minutes is
// ignored.
void warnOnTimeRest(std::uint32_t line, const std::string& time, const Event& event,
                    std::vector<LineReport>& warnings) {
    unsigned short hours = 0, minutes = 0;
    const int used = readTimeOfDay(time.c_str(), hours, minutes);
    // Nothing to report if no time was read or if the time fills the whole field. Past this point
    // `rest` has at least one character.
    if (used == 0 || static_cast<std::size_t>(used) >= time.size()) {
        return;
    }
    const std::string rest = time.substr(static_cast<std::size_t>(used));
    std::string fix = "write it as HH:MM, from 00:00 to 23:59";
    // For 18:00:30 the rest is ":30", so the advice becomes 18:00, the time the event has anyway.
    if (rest.size() == 3 && rest[0] == ':' && isDigit(rest[1]) && isDigit(rest[2])) {
        fix = "a time of day has no seconds: write " + hoursMinutes(event.timeOfDay);
    }
    const bool pm = equalsIgnoringCase(rest, "pm");
    // Only hours 1 to 12 can be converted; 19:30pm gets the general advice alone. The remainder
    // turns 12 into 0 before the afternoon's 12 is added: 7:30pm gives (7 + 12) * 60 + 30 = 1170,
    // or 19:30, and 12:15AM gives 15, or 00:15.
    if ((pm || equalsIgnoringCase(rest, "am")) && hours >= 1 && hours <= 12) {
        fix += ": " + hoursMinutes((hours % 12 + (pm ? 12 : 0)) * 60 + minutes) + " for " + time;
    }
    warnings.push_back(warningAt(line,
                                 "time of day '" + time + "' runs at " +
                                     hoursMinutes(event.timeOfDay) + ": tempolet ignores '" + rest +
                                     "'",
                                 fix));
}

// Weeks limit the weekdays of a rule; on a rule of day numbers alone they
// change nothing. (Without day numbers either, it never runs: a complaint.)
void warnOnIdleWeeks(std::uint32_t line, const std::string& rule, const Event& event,
                     std::vector<LineReport>& warnings) {
    if (event.weekMask == 0 || event.weekdayMask != 0 || event.dayMask == 0) {
        return;
    }
    // Relies on a nonzero `weekMask` coming from a rule with a comma, since `substr` throws if its
    // start is `npos`.
    const std::size_t comma = rule.find(',');
    // Cuts from the comma up to the next '-': in "1|15,2-Jan" they stand at 4 and 6, which gives
    // ",2". Without a '-' the count is huge and `substr` stops at the end of the rule.
    const std::string weeks = rule.substr(comma, rule.find('-', comma) - comma);
    warnings.push_back(warningAt(line,
                                 "rule '" + rule +
                                     "': weeks limit only weekdays, and the rule names none, "
                                     "so '" +
                                     weeks + "' has no effect",
                                 "remove '" + weeks +
                                     "', or name the weekdays it limits (Mon,2 is the second "
                                     "Monday of a month)"));
}

void warnOnByteOrderMark(const CheckedFile& file, std::vector<LineReport>& warnings) {
    if (file.byteOrderMark) {
        warnings.push_back(warningAt(1,
                                     "the file begins with a byte-order mark, which tempolet "
                                     "reads as part of this line",
                                     "save the file without a byte-order mark"));
    }
}

void warnOnNoEvents(const CheckedFile& file, std::vector<LineReport>& warnings) {
    if (file.config->events.head() == nullptr) {
        warnings.push_back(warningAt(0, "the file has no events: tempolet will run nothing",
                                     "add event lines, such as: \"Daily\" All 18:00 "
                                     "\"echo hello\" V"));
    }
}

}  // namespace

// `context` must point to a `LineWarnings`, as the cast can't check it. Reports are appended, so
// those of one line stay together and lines follow in the order they are visited.
void LineWarnings::visit(void* context, std::uint32_t line, std::string_view text,
                         const Event& event) {
    std::vector<LineReport>& warnings = static_cast<LineWarnings*>(context)->warnings;
    const EventFields fields = eventFieldsOf(text);
    warnOnCuts(line, fields, event, warnings);
    warnOnTimeRest(line, fields.time, event, warnings);
    warnOnIdleWeeks(line, fields.rule, event, warnings);
    warnOnControls(line, fields, warnings);
    warnOnLoadedSlips(line, text, fields, event, warnings);
}

void addWarnings(FindingMerge& merge, const CheckedFile& file, const LineWarnings& lines,
                 std::time_t start, const char* eventPath) {
    std::vector<LineReport> whole;
    warnOnByteOrderMark(file, whole);
    warnOnNoEvents(file, whole);
    merge.add(FindingMerge::Kind::warning, std::move(whole));
    merge.add(FindingMerge::Kind::warning, cutLineWarnings(file));
    // These were gathered during loading; a `LineWarnings` that was never passed to the reader
    // adds nothing here.
    merge.add(FindingMerge::Kind::warning, reportsIn(lines.warnings));
    merge.add(FindingMerge::Kind::warning, lateOrderWarnings(file, start));
    merge.add(FindingMerge::Kind::warning, pathWarnings(file, eventPath));
    merge.add(FindingMerge::Kind::warning, clockChangeWarnings(file, start));
    merge.add(FindingMerge::Kind::warning, safetyWarnings(file, eventPath));
    merge.add(FindingMerge::Kind::warning, unsetVariableWarnings(file));
}

std::vector<LineReport> warningsOf(const CheckedFile& file, const LineWarnings& lines,
                                   std::time_t start, const char* eventPath) {
    FindingMerge merge;
    addWarnings(merge, file, lines, start, eventPath);
    std::vector<LineReport> warnings;
    LineReport warning;
    // Filled by `next` but not needed, since `addWarnings` adds nothing but warnings.
    FindingMerge::Kind kind;
    while (merge.next(warning, kind)) {
        // Moving from `warning` is fine because `next` assigns it anew before it is read again.
        warnings.push_back(std::move(warning));
    }
    return warnings;
}

}  // namespace tempolet
