/*
 * Turns the command line into a CheckOptions in two stages. First the arguments are read from left
 * to right: each option is found in a table and its apply function stores the value, while
 * operands are gathered for a check at the end. Then, unless help or the version was asked for,
 * finishOptions refuses options that do not go together and fills in the implied run count.
 * Failures travel up as -1 with a text for the user. The help is built from the same rows, but the
 * conflict checks name their options by hand, so a new option has to be considered there too.
 */
#include "check/check_options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "check/check_text.h"
#include "support/ascii_case.h"
#include "support/date_stamp.h"
#include "support/option_reader.h"
#include "support/version.h"

namespace tempolet {
namespace {

// Largest --next count: enough for years of a busy file, small enough that a
// typo cannot keep the program busy for minutes.
constexpr std::uint32_t kMaxNextCount = 1000000;

// Used when --from or --json comes without --next. The closing part of the help text spells this
// number out, so the two must change together.
constexpr std::uint32_t kDefaultNextCount = 10;

// Reads one to `most` decimal digits at `text`; advances it past them.
int readDigits(const char*& text, int least, int most, int& value) {
    // `value` is overwritten and `text` moves on even when there are too few digits, so callers
    // keep the original pointer for their messages.
    value = 0;
    int count = 0;
    // The terminating null is not a digit, so the loop stops at the end of the text. Digits beyond
    // `most` are left for the caller to notice.
    while (count < most && isDigit(text[count])) {
        value = value * 10 + (text[count] - '0');
        ++count;
    }
    text += count;
    return count >= least ? 0 : -1;
}

// At the end of the text the null matches none of the characters asked for, so the pointer does
// not step past it.
int expectChar(const char*& text, char c) {
    if (*text != c) {
        return -1;
    }
    ++text;
    return 0;
}

// Years before 1970 name times the scheduler's clock never shows; years past
// 9999 do not fit the date format.
int checkYearMonth(const char* text, int year, int month, std::string& why) {
    // The numbers are already read; `text` is the whole value as typed and serves only for the
    // message.
    if (year < 1970 || year > 9999) {
        why = quoted(text) + ": the year must be from 1970 to 9999";
        return -1;
    }
    if (month < 1 || month > 12) {
        why = quoted(text) + ": the month must be from 01 to 12";
        return -1;
    }
    return 0;
}

// YYYY-MM at `text`; advances past it. Says nothing when malformed.
int readYearMonth(const char*& text, int& year, int& month) {
    // Least and most are equal, so the digit counts are exact: "2024-1" fails because the month
    // has one digit.
    return readDigits(text, 4, 4, year) == 0 && expectChar(text, '-') == 0 &&
                   readDigits(text, 2, 2, month) == 0
               ? 0
               : -1;
}

// " H:MM" or " HH:MM" (one or two digits each) closing the text: the time
// of a --from moment, stricter than an event's time of day.
int readMomentTime(const char*& text, int& hour, int& minute) {
    // Checks the form only: "8:5" passes as hour 8, minute 5, and "99:99" passes too.
    // parseLocalMoment checks the ranges afterwards.
    return expectChar(text, ' ') == 0 && readDigits(text, 1, 2, hour) == 0 &&
                   expectChar(text, ':') == 0 && readDigits(text, 1, 2, minute) == 0 &&
                   *text == '\0'
               ? 0
               : -1;
}

// The test for the end of the text refuses "12x" and also longer numbers: of "10000000" the first
// seven digits read as 1000000, which is in range, but a 0 is left over.
int applyNext(const char* value, CheckOptions& options, std::string& why) {
    const char* text = value;
    int count = 0;
    // Seven digits hold every count allowed; more could overflow.
    if (readDigits(text, 1, 7, count) != 0 || *text != '\0' || count < 1 ||
        static_cast<std::uint32_t>(count) > kMaxNextCount) {
        why = quoted(value) + " is not a whole number from 1 to " + std::to_string(kMaxNextCount);
        return -1;
    }
    options.nextCount = static_cast<std::uint32_t>(count);
    // Kept apart from the count, since the conflict checks and the default count need to know
    // whether --next was typed.
    options.nextGiven = true;
    return 0;
}

// The flag is set before the value is read. That does no harm on a bad value, since the -1 ends
// the whole parse.
int applyFrom(const char* value, CheckOptions& options, std::string& why) {
    options.hasFrom = true;
    return parseLocalMoment(value, options.from, why);
}

// The same reader as for any 'YYYY-MM' text, so the year and month limits are those of
// parseYearMonth.
int applyCalendar(const char* value, CheckOptions& options, std::string& why) {
    options.hasCalendar = true;
    return parseYearMonth(value, options.calendarYear, options.calendarMonth, why);
}

// The table gives this option no value name, so there is no value to look at; the same holds for
// the other functions with an unnamed first parameter.
int applyJson(const char*, CheckOptions& options, std::string&) {
    options.json = true;
    return 0;
}

int applyStrict(const char*, CheckOptions& options, std::string&) {
    options.strict = true;
    return 0;
}

// The value is required, so it is not null, but it can be empty, as in "--export-systemd=".
int applyExportSystemd(const char* value, CheckOptions& options, std::string& why) {
    if (value[0] == '\0') {
        why = "needs a directory";
        return -1;
    }
    // Only the pointer is kept, so the argument strings must outlive the options.
    options.exportSystemdDir = value;
    return 0;
}

// A null value means that "=CRON" was left out. An empty one, as in "--export-crontab=", matches
// neither name and is refused.
int applyExportCrontab(const char* value, CheckOptions& options, std::string& why) {
    options.exportCrontab = true;
    if (value == nullptr) {
        options.cronFlavor = CronFlavor::systemDefault;
    } else if (std::strcmp(value, "debian") == 0) {
        options.cronFlavor = CronFlavor::debian;
    } else if (std::strcmp(value, "cronie") == 0) {
        options.cronFlavor = CronFlavor::cronie;
    } else {
        why = quoted(value) + " is not debian or cronie";
        return -1;
    }
    return 0;
}

int applyStatus(const char*, CheckOptions& options, std::string&) {
    options.status = true;
    return 0;
}

// Whether --status was given as well is not known yet, as it may come later on the line;
// statusConflict checks that.
int applyRecords(const char* value, CheckOptions& options, std::string& why) {
    if (value[0] == '\0') {
        why = "needs a file";
        return -1;
    }
    options.recordsPath = value;
    return 0;
}

int applyReorder(const char*, CheckOptions& options, std::string&) {
    options.reorder = true;
    return 0;
}

// Recorded even without --reorder, which may still follow; reorderConflict decides once everything
// is read.
int applyInPlace(const char*, CheckOptions& options, std::string&) {
    options.inPlace = true;
    return 0;
}

int applyMissed(const char*, CheckOptions& options, std::string&) {
    options.missed = true;
    return 0;
}

// Read exactly as --from is, so both take the same form of moment and give the same messages.
int applySince(const char* value, CheckOptions& options, std::string& why) {
    options.hasSince = true;
    return parseLocalMoment(value, options.since, why);
}

// A changed action makes readCommandLine stop right after this option.
int applyHelp(const char*, CheckOptions& options, std::string&) {
    options.action = CheckAction::help;
    return 0;
}

int applyVersion(const char*, CheckOptions& options, std::string&) {
    options.action = CheckAction::version;
    return 0;
}

// One row per option; the help lists them in this order.
constexpr OptionRow kOptions[] = {
    {"next", 0, "N", applyNext, "show the next N runs (1 to 1000000)"},
    {"from", 0, "'YYYY-MM-DD H:MM'", applyFrom, "simulate a start then, local time, not now"},
    {"calendar", 0, "YYYY-MM", applyCalendar, "show that month, the days with runs marked"},
    {"json", 0, nullptr, applyJson, "print the runs as JSON, one object a line"},
    {"strict", 0, nullptr, applyStrict, "a warning, too, makes the exit status 1"},
    {"export-systemd", 0, "DIR", applyExportSystemd, "write a systemd timer and service per event"},
    {"export-crontab", 0, "[=CRON]", applyExportCrontab,
     "print a crontab for CRON (debian, cronie)"},
    {"status", 0, nullptr, applyStatus, "does tempolet run? the last and next runs"},
    {"records", 0, "FILE", applyRecords, "the record file of tempolet-run for --status"},
    {"missed", 0, nullptr, applyMissed, "the runs that fell due while tempolet was down"},
    {"since", 0, "'YYYY-MM-DD H:MM'", applySince, "for --missed: the runs from then on"},
    {"reorder", 0, nullptr, applyReorder, "print the file with its events in time order"},
    {"in-place", 'i', nullptr, applyInPlace,
     "with --reorder: rewrite the file, links and mode kept"},
    {"help", 'h', nullptr, applyHelp, "show this help and exit"},
    {"version", 'V', nullptr, applyVersion, "show the version and exit"},
};

// The opening bracket in the table is what makes a value optional, so it is more than decoration
// for the help text.
bool takesOptionalValue(const OptionRow& row) {
    return row.valueName != nullptr && row.valueName[0] == '[';
}

// How the reader knows `row`.
OptionSpelling spellingOf(const OptionRow& row) {
    const OptionValue value = row.valueName == nullptr  ? OptionValue::none
                              : takesOptionalValue(row) ? OptionValue::optional
                                                        : OptionValue::required;
    // The name shown in the help is handed on too, brackets included.
    return {row.name, row.shortName, value, row.valueName};
}

// As getopt_long reads a command line.
constexpr OptionRules kRules{
    .operandsAmongOptions = true, .shortenedNames = true, .groupedLetters = true};

// Called only after the last argument, so a bad option is reported ahead of a missing or surplus
// file. A single "-" is accepted here; the modes that need a real file refuse it later.
int takeOperands(const std::vector<const char*>& operands, CheckOptions& options,
                 std::string& problem) {
    if (operands.empty()) {
        problem = "no event file given";
    } else if (operands.size() > 1) {
        problem = "one event file only, but " + quoted(operands[0]) + " and " +
                  quoted(operands[1]) + " were given";
    } else if (operands[0][0] == '\0') {
        problem = "the name of the event file is empty";
    } else {
        options.eventPath = operands[0];
        return 0;
    }
    return -1;
}

// Options and operands, left to right; stops at an action or a problem.
int readCommandLine(std::span<const OptionRow> table, int argc, const char* const* argv,
                    CheckOptions& options, std::string& problem) {
    std::vector<OptionSpelling> spellings;
    for (const OptionRow& row : table) {
        // The order of the table is kept, because the reader answers with a row number that is
        // used as an index into `table` below.
        spellings.push_back(spellingOf(row));
    }
    OptionReader reader(spellings, kRules, argc, argv);
    std::vector<const char*> operands;
    for (;;) {
        const OptionStep step = reader.next(problem);
        // The reader has already put its message into `problem`.
        if (step.kind == OptionStep::problem) {
            return -1;
        }
        if (step.kind == OptionStep::end) {
            return takeOperands(operands, options, problem);
        }
        if (step.kind == OptionStep::operand) {
            operands.push_back(step.value);
            continue;
        }
        const OptionRow& row = table[step.row];
        std::string why;
        if (row.apply(step.value, options, why) != 0) {
            // The apply function describes only the value; the option's name is added here, as in
            // "--next: 'abc' is not a whole number from 1 to 1000000".
            problem = optionProblem(row.name, why);
            return -1;
        }
        // Nothing after --help or --version is read, so a mistake behind it goes unreported, while
        // one before it has already ended the loop. The event file may be missing in this case.
        if (options.action != CheckAction::check) {
            return 0;
        }
    }
}

// --reorder prints the file in place of the listing, or with --in-place
// rewrites it: no other option, no export, goes with it.
bool reorderConflict(const CheckOptions& options, std::string& problem) {
    // True means refused, with the reason in `problem`. Without --reorder the only thing to refuse
    // is a lone --in-place.
    if (!options.reorder) {
        if (options.inPlace) {
            problem = "--in-place needs --reorder";
        }
        return options.inPlace;
    }
    // The path is not null here: the conflict checks run only after takeOperands has accepted one
    // file.
    if (options.inPlace && std::strcmp(options.eventPath, "-") == 0) {
        problem = "--in-place needs an event file, not standard input";
        return true;
    }
    // --missed and --records are not listed because missedConflict and statusConflict, which run
    // earlier, have already refused them beside --reorder.
    if (options.exportSystemdDir != nullptr || options.exportCrontab || options.nextGiven ||
        options.hasFrom || options.hasCalendar || options.json || options.strict ||
        options.status) {
        problem = "--reorder takes no other option";
        return true;
    }
    return false;
}

// An export replaces the listing and is written from the event file's own
// directory, so it takes no other option and no standard input.
bool exportConflict(const CheckOptions& options, std::string& problem) {
    const bool systemd = options.exportSystemdDir != nullptr;
    if (!systemd && !options.exportCrontab) {
        return false;
    }
    const char* name = systemd ? "--export-systemd" : "--export-crontab";
    // Tested first, so that giving both exports is reported as such; `name` would mention only one
    // of them.
    if (systemd && options.exportCrontab) {
        problem = "--export-systemd and --export-crontab cannot be combined";
    } else if (options.nextGiven || options.hasFrom || options.hasCalendar || options.json ||
               options.strict) {
        problem = std::string(name) + " takes no other option";
    } else if (std::strcmp(options.eventPath, "-") == 0) {
        problem = std::string(name) + " needs an event file, not standard input";
    } else {
        return false;
    }
    return true;
}

// A view in place of the check, `view` (asked for when `asked`), takes no
// option but --json and its own `companion` (given when `companionGiven`),
// which needs it, and an event file, since it looks at the scheduler that runs
// on the file; `others` tells whether another option was given.
bool viewConflict(const CheckOptions& options, bool asked, const char* view, bool companionGiven,
                  const char* companion, bool others, std::string& problem) {
    // When the view was not asked for, its companion alone is the mistake: --since without
    // --missed gives "--since needs --missed".
    if (!asked) {
        if (companionGiven) {
            problem = std::string(companion) + " needs " + view;
            return true;
        }
        return false;
    }
    // Another option is reported before standard input, so the user sees one reason at a time.
    if (others) {
        problem = std::string(view) + " takes no other option but --json and " + companion;
    } else if (std::strcmp(options.eventPath, "-") == 0) {
        problem = std::string(view) + " needs an event file, not standard input";
    } else {
        return false;
    }
    return true;
}

// The status view shows the runs to come as the scheduler's own, with those
// of its records.
bool statusConflict(const CheckOptions& options, std::string& problem) {
    // --missed and --reorder are left out of this list: missedConflict refuses --status beside
    // --missed before this runs, and reorderConflict refuses it beside --reorder afterwards.
    const bool others = options.nextGiven || options.hasFrom || options.hasCalendar ||
                        options.strict || options.exportSystemdDir != nullptr ||
                        options.exportCrontab;
    return viewConflict(options, options.status, "--status", options.recordsPath != nullptr,
                        "--records", others, problem);
}

// The missed runs are read from the log of the file the scheduler runs on.
bool missedConflict(const CheckOptions& options, std::string& problem) {
    // This check runs first, so its list covers the other view, the exports and --reorder as well.
    // Those later checks do not look at --missed themselves.
    const bool others = options.nextGiven || options.hasFrom || options.hasCalendar ||
                        options.strict || options.exportSystemdDir != nullptr ||
                        options.exportCrontab || options.status || options.recordsPath != nullptr ||
                        options.reorder;
    return viewConflict(options, options.missed, "--missed", options.hasSince, "--since", others,
                        problem);
}

// Options that only make sense together, and the counts that others imply.
int finishOptions(CheckOptions& options, std::string& problem) {
    // The first conflict found ends the chain, so `problem` holds one message. The order decides
    // which message appears and also which pairs each check may leave to another.
    if (missedConflict(options, problem) || statusConflict(options, problem) ||
        reorderConflict(options, problem) || exportConflict(options, problem)) {
        return -1;
    }
    // The views return before the default count is set, so "--status --json" keeps a count of 0.
    if (options.status || options.missed) {
        return 0;
    }
    if (options.json && options.hasCalendar) {
        problem = "--json and --calendar cannot be combined";
        return -1;
    }
    // "--from" alone gives 10 runs, "--from" with "--next 3" keeps 3, and a lone --calendar leaves
    // the count at 0.
    if ((options.hasFrom || options.json) && !options.nextGiven) {
        options.nextCount = kDefaultNextCount;
    }
    return 0;
}

// "  -h, --help", "      --next N" or "      --export-crontab[=CRON]",
// the start of a help line.
std::string optionSynopsis(const OptionRow& row) {
    // The six spaces are as wide as "  -h, ", which lines up the long names.
    std::string text = row.shortName != 0 ? std::string("  -") + row.shortName + ", " : "      ";
    text += std::string("--") + row.name;
    if (row.valueName != nullptr) {
        // An optional value is joined to the name because it can only be given behind "="; a
        // required one is set off by a space.
        text += (takesOptionalValue(row) ? "" : " ") + std::string(row.valueName);
    }
    return text;
}

}  // namespace

// The table is a constant that lasts as long as the program, so the span does not go stale.
std::span<const OptionRow> checkOptionTable() {
    return kOptions;
}

// `p` walks along the text while `text` stays at the start for the messages. `moment` is written
// only on success.
int parseLocalMoment(const char* text, std::time_t& moment, std::string& why) {
    const char* p = text;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (readYearMonth(p, year, month) != 0 || expectChar(p, '-') != 0 ||
        readDigits(p, 2, 2, day) != 0 || readMomentTime(p, hour, minute) != 0) {
        why = quoted(text) + " is not a local time 'YYYY-MM-DD H:MM'";
        return -1;
    }
    if (checkYearMonth(text, year, month, why) != 0) {
        return -1;
    }
    // The month is known to be 1 to 12 by now, which is why checkYearMonth comes first. 2023-02-29
    // is refused here, with "2023-02 has no day 29" in the message.
    if (day < 1 || day > daysInMonth(year, month)) {
        char monthText[16];
        std::snprintf(monthText, sizeof monthText, "%04d-%02d", year, month);
        why = quoted(text) + ": " + monthText + " has no day " + std::to_string(day);
        return -1;
    }
    // Both numbers come from digits alone and cannot be negative, so the upper limits are enough;
    // 24:00 is refused.
    if (hour > 23 || minute > 59) {
        why = quoted(text) + ": the time of day must be from 0:00 to 23:59";
        return -1;
    }
    moment = instantOfWallClock(wallClockOf(year, month, day, secondsOfDay(hour, minute, 0)));
    return 0;
}

int parseYearMonth(const char* text, int& year, int& month, std::string& why) {
    const char* p = text;
    // The text must end after the month, so a full date such as "2024-01-05" is not taken. On
    // failure `year` and `month` may already have been changed.
    if (readYearMonth(p, year, month) != 0 || *p != '\0') {
        why = quoted(text) + " is not a month 'YYYY-MM'";
        return -1;
    }
    return checkYearMonth(text, year, month, why);
}

int parseCheckOptions(int argc, const char* const* argv, CheckOptions& options,
                      std::string& problem, std::span<const OptionRow> table) {
    // Starts from the defaults, so nothing from an earlier call with the same objects is left
    // over.
    options = CheckOptions{};
    problem.clear();
    if (readCommandLine(table, argc, argv, options, problem) != 0) {
        return -1;
    }
    // The conflict checks are skipped for help and version: "--in-place --help" shows the help,
    // and eventPath may still be null, which those checks could not take.
    if (options.action != CheckAction::check) {
        return 0;
    }
    return finishOptions(options, problem);
}

std::string checkShortUsage() {
    return "Usage: tempolet-check [OPTION]... EVENTFILE\n"
           "Try 'tempolet-check --help' for more information.\n";
}

std::string checkHelpText() {
    std::string text =
        "Usage: tempolet-check [OPTION]... EVENTFILE\n"
        "Reads EVENTFILE (- for standard input) as tempolet does, running nothing:\n"
        "reports its bad lines and why, warns of lines that will not do what they\n"
        "seem to, lists the events and, when asked, when they will run.\n"
        "\n";
    constexpr std::size_t kHelpColumn = 34;
    // The rows come from the built-in table, even if parseCheckOptions was called with another
    // one.
    for (const OptionRow& row : kOptions) {
        std::string line = optionSynopsis(row);
        // Pads to the help column but leaves at least two spaces: "      --next N" grows from 14
        // to 34 characters, while a start of 33 or more would push its help text to the right and
        // not be cut.
        line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
        text += line + row.help + "\n";
    }
    // These sentences repeat in words the default count, the allowed combinations and the exit
    // statuses, so a change to any of those has to be made here too.
    text +=
        "\n"
        "Options may stand before or after EVENTFILE; --name=value works as well.\n"
        "--from or --json without --next shows 10 runs; with --json, the reports and\n"
        "warnings go to standard error. An export takes no other option, --reorder\n"
        "only --in-place, --status only --json and --records, --missed only --json\n"
        "and --since. Without =CRON the crontab is for this system's cron.\n"
        "Exit status: 0 clean, 1 a line reported (or a warning, with --strict),\n"
        "2 the event file cannot be opened, 64 a wrong command line,\n"
        "73 an export cannot be written.\n";
    return text;
}

const char* checkVersionText() {
    // The version macro has to be a string literal: it is joined with its neighbours at compile
    // time, so the pointer stays valid for the whole run.
    return "tempolet-check (Tempolet) " TEMPOLET_VERSION "\n";
}

}  // namespace tempolet
