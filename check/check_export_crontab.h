#pragma once
// The events of an event file as crontab lines.

#include <string>
#include <vector>

#include "check/check_export_events.h"

namespace tempolet {

// When cron is to run an event: the five time fields, and a shell guard that
// ends the job on the dates the fields let through but the rule does not
// (cron cannot limit weekdays to weeks of the month).
struct CronSchedule {
    std::string fields;  // "MIN HOUR DAYS MONTHS WEEKDAYS"
    std::string guard;   // shell text ending in "; ", or empty; its % not yet escaped
};

// The schedule of a rule that can run. Day numbers and weekdays are
// alternatives in cron as in Tempolet when both fields are restricted.
CronSchedule cronSchedule(const ExportRule& rule);

// `command` for the command field of a crontab, every % written \%, in
// `escaped`. Gives 0, or -1 when a % follows a backslash: cron cannot pass
// that pair on.
int cronEscape(const std::string& command, std::string& escaped);

// A crontab line for `event`, or why there is none.
struct CrontabEntry {
    std::string line;  // fields and command; empty when there is none
    std::string note;  // why there is no line, or what the line adds; may be empty
};

CrontabEntry crontabEntry(const ExportSource& source, const ExportedEvent& event);

// The whole crontab text: a header, then for each event a comment that names
// it and its line, or says why it has none.
std::string crontabText(const ExportSource& source, const std::vector<ExportedEvent>& events);

}  // namespace tempolet
