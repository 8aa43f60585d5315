#pragma once
// The events of an event file as crontab lines, for the cron that will read
// them: Debian's cron and cronie read a backslash differently.

#include <cstddef>
#include <string>
#include <vector>

#include "check/check_options.h"
#include "check/export/exported_events.h"

namespace tempolet {

// What Debian's crontab(1) installs: a command field of at most 998
// characters, and at most 10,000 lines in all (its daemon skips a longer
// crontab whole).
inline constexpr std::size_t DEBIAN_CRON_COMMAND_LIMIT = 998;
inline constexpr std::size_t DEBIAN_CRON_LINE_LIMIT = 10000;
// The lines a crontab for Debian's cron keeps free below that limit for the
// user's own: the MAILTO="" and SHELL= lines its header speaks of, and a few
// more.
inline constexpr std::size_t CRONTAB_LINES_LEFT_FREE = 10;

// The cron of this system: Debian's cron when its daemon cron is found, else
// cronie when its daemon crond is, else Debian's cron (also when none is).
CronFlavor systemCron();

// When cron is to run an event: the five time fields, and a shell guard that
// ends the job on the dates the fields let through but the rule does not
// (cron cannot limit weekdays to weeks of the month).
struct CronSchedule {
    std::string fields;  // "MIN HOUR DAYS MONTHS WEEKDAYS"
    std::string guard;   // shell text ending in "; ", or empty; its % not yet escaped
    bool gnuDate;        // the guard asks GNU date for a date a week ahead
};

// The schedule of a rule that can run. Day numbers and weekdays are
// alternatives in cron as in Tempolet when both fields are restricted.
CronSchedule cronSchedule(const ExportRule& rule);

// `command` for the command field of a crontab that `flavor` (debian or
// cronie) reads, in `escaped`: every % written \%, and for Debian's cron,
// which reads \\ as one backslash, every backslash doubled. cronie takes a
// backslash as escaping the character after it only when that is a %, and
// leaves both otherwise, so a % after an even run of backslashes gets one more
// (\\% is written \\\%). Gives 0, or -1 for cronie when a % follows an odd
// run (\% itself): no spelling gives that.
int cronEscape(const std::string& command, CronFlavor flavor, std::string& escaped);

// A crontab line for `event`, or why there is none.
struct CrontabEntry {
    std::string line;     // fields and command; empty when there is none
    std::string note;     // why there is no line, or what the line adds; may be empty
    std::string leftOut;  // why an event that can run has no line; empty when it has one
};

CrontabEntry crontabEntry(const ExportSource& source, const ExportedEvent& event,
                          CronFlavor flavor);

// The crontab of an event file.
struct Crontab {
    std::string text;    // a header, then for each event a comment that names it and its line
    std::string notice;  // each event that can run left out, and what had to give way to
                         // cron's limits, for standard error; or empty
    bool complete;       // every event that can run has its line
};

// The whole crontab for `flavor`. For Debian's cron a text of more than its
// 10,000 lines, less the lines left free, loses first its blank lines, then the
// comments of the events that have a line, then the events at the end; the
// header and `notice` say so. Each event that can run but has no line, those
// at the end included, is named in `notice`, as "Line L, event N "NAME" not
// exported: " and why.
Crontab crontabOf(const ExportSource& source, const std::vector<ExportedEvent>& events,
                  CronFlavor flavor);

}  // namespace tempolet
