#pragma once
// The everyday slips of an event file, told from the words of a line: what a
// newcomer writes that the language does not have (12-hour times, blanks
// around '|', ranges, weekdays in full or in another language, 24:00, seconds,
// a quote left open, a name or a command with blanks and no quotes, a flag
// other than V, a misspelt statement), each with the reason that names the
// slip and how to mend it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_finding.h"
#include "check/check_source.h"

namespace tempolet {

// "Mon,1-Jan": the day list, the week list (after ','), the month list (after
// '-'), split as the parser splits them, and whether the week and month lists
// are there (a ',' or '-' before an empty one).
struct RuleLists {
    std::string_view days, weeks, months;
    bool hasWeeks = false, hasMonths = false;
};
RuleLists listsOf(std::string_view rule);

// For an event line the parser refused with `parserReason`: the reason that
// names the slip behind it, or empty when none is recognised (the parser's
// reason stands then).
std::string eventSlipReason(std::string_view text, const std::string& parserReason);

// For a line that is no statement: the reason that names the slip behind it,
// or empty when none is recognised.
std::string statementSlipReason(std::string_view text);

// "statement: expected LogFile or BatchFile, found 'WORD'": how the reason for
// a line that is no statement begins, `found` its first word.
std::string notAStatementReason(std::string_view found);

// The slips on an event line that loaded and will not do what it seems to: a
// day or week such as 1..15 or 1st read as its first number, a 12-hour time
// whose am or pm became the command, a quote left open that took in the rest
// of the line.
void warnOnLoadedSlips(std::uint32_t line, std::string_view text, const EventFields& fields,
                       const Event& event, std::vector<LineReport>& warnings);

// One warning per %NAME% reference that names no variable, on its line.
std::vector<LineReport> unsetVariableWarnings(const CheckedFile& file);

}  // namespace tempolet
