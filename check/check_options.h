#pragma once
// The command line of tempolet-check: one table of options, read as
// getopt_long reads a command line.

#include <cstdint>
#include <ctime>
#include <span>
#include <string>

namespace tempolet {

// Exit statuses of tempolet-check.
inline constexpr int CHECK_CLEAN = 0;          // no line reported (and, with --strict, no warning)
inline constexpr int CHECK_REPORTED = 1;       // a bad line, an event that never runs, or a
                                               // warning with --strict
inline constexpr int CHECK_CANNOT_OPEN = 2;    // the event file cannot be opened
inline constexpr int CHECK_USAGE = 64;         // the command line is wrong
inline constexpr int CHECK_CANNOT_WRITE = 73;  // an export cannot be written (EX_CANTCREAT)

// What the command line asks for besides the check itself.
enum class CheckAction {
    check,    // check the event file
    help,     // print the help
    version,  // print the name and version
};

// The cron that an exported crontab is written for.
enum class CronFlavor {
    systemDefault,  // the one this system has
    debian,         // the cron of Debian and Ubuntu
    cronie,         // cronie, by its documented rule
};

// What tempolet-check was asked to do.
struct CheckOptions {
    CheckAction action = CheckAction::check;
    const char* eventPath = nullptr;  // the event file, exactly as given; "-" is standard input
    std::uint32_t nextCount = 0;      // runs to show; 0 shows none
    bool nextGiven = false;
    bool hasFrom = false;  // `from` was given; else the runs start now
    std::time_t from = 0;  // start of the simulated run
    bool hasCalendar = false;
    int calendarYear = 0;
    int calendarMonth = 0;                              // 1..12
    bool json = false;                                  // the runs as JSON lines
    bool strict = false;                                // a warning makes the status CHECK_REPORTED
    const char* exportSystemdDir = nullptr;             // write systemd units there
    bool exportCrontab = false;                         // print crontab lines
    CronFlavor cronFlavor = CronFlavor::systemDefault;  // for --export-crontab
    bool status = false;                                // show the status view
    const char* recordsPath = nullptr;  // the record file of the status view, else the default
    bool reorder = false;               // print the file with its events in time order
    bool inPlace = false;               // with reorder: rewrite the file itself instead
    bool missed = false;                // list the runs missed while no scheduler ran
    bool hasSince = false;              // --missed: only the runs from `since` on
    std::time_t since = 0;
};

// Takes an option's value (null for an option without one) into `options`.
// Gives 0, or -1 with what is wrong with the value in `why`, such as
// "'abc' is not a whole number from 1 to 1000000".
using ApplyOption = int (*)(const char* value, CheckOptions& options, std::string& why);

// One option of the command line.
struct OptionRow {
    const char* name;       // the long name, without "--"
    char shortName;         // its one-letter form, or 0
    const char* valueName;  // the value in the help ("N"), or null when it takes none; in
                            // brackets ("[=WHICH]") it may be left out, and is given only
                            // behind "="
    ApplyOption apply;
    const char* help;  // its line of the help text
};

// Every option, in the order of the help text.
std::span<const OptionRow> checkOptionTable();

// Reads the command line: options before or after the one operand EVENTFILE,
// `--name value` or `--name=value`, a long name shortened to any unambiguous
// beginning, one-letter options grouped (`-hV`) and their value joined or
// apart, `--` ending the options, `-` an operand. -h and -V end the reading at
// once. --from alone, and --json alone, imply --next 10. An export
// (--export-systemd DIR or --export-crontab) takes no other option, --reorder
// none but --in-place (of an event file, not standard input), --status none
// but --json and --records FILE, and --missed none but --json and --since WHEN.
// Gives 0, or -1 with the problem in one line, without the program's name, in
// `problem` ("--next: 'abc' is not a whole number from 1 to 1000000").
// `table` is the options' table, checkOptionTable() but in tests.
int parseCheckOptions(int argc, const char* const* argv, CheckOptions& options,
                      std::string& problem, std::span<const OptionRow> table = checkOptionTable());

// Reads "YYYY-MM-DD H:MM" (one or two digits of hours and of minutes, as the
// event file has them) as local time, resolved as the scheduler resolves an
// event's time: a time the clock skips is the end of the gap, one it shows
// twice its first instance. Gives 0, or -1 with the reason in `why`.
int parseLocalMoment(const char* text, std::time_t& moment, std::string& why);

// Reads "YYYY-MM". Gives 0, or -1 with the reason in `why`.
int parseYearMonth(const char* text, int& year, int& month, std::string& why);

// The two lines shown after a usage problem, ending in a line feed.
std::string checkShortUsage();

// The whole help text of --help, ending in a line feed.
std::string checkHelpText();

// The line of --version, ending in a line feed.
const char* checkVersionText();

}  // namespace tempolet
