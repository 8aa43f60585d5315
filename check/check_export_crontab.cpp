#include "check/check_export_crontab.h"

namespace tempolet {
namespace {

std::string plainNumber(int value) {
    return std::to_string(value);
}

std::string numberField(std::uint32_t mask, int first, int last, std::uint32_t all) {
    return mask == all ? "*" : joinRuns(mask, first, last, "-", plainNumber);
}

// The case patterns that match `days` as `date +%d` prints them: "0[1-7]|15".
std::string dayPatterns(std::uint32_t days) {
    std::string patterns;
    for (int tens = 0; tens <= 3; ++tens) {
        std::uint32_t units = 0;
        for (int unit = 0; unit <= 9; ++unit) {
            int day = tens * 10 + unit;
            if (day >= 1 && day <= 31 && ((days >> day) & 1u) != 0) {
                units |= 1u << unit;
            }
        }
        if (units == 0) {
            continue;
        }
        std::string set = joinRuns(units, 0, 9, "-", plainNumber);
        bool single = (units & (units - 1)) == 0;
        for (std::size_t at = set.find(','); at != std::string::npos; at = set.find(',')) {
            set.erase(at, 1);  // a bracket lists its characters without commas
        }
        patterns +=
            (patterns.empty() ? "" : "|") + std::to_string(tens) + (single ? set : "[" + set + "]");
    }
    return patterns;
}

// Today is in the last seven days of its month when a week later it is in
// the first seven of the next.
const char* const kLastSevenDays = "[ $(date -d '+7 days' +%d) -le 7 ]";

// Ends the job unless today is one of `days`, or, with `lastSeven`, in the
// last seven days of its month.
std::string dateGuard(std::uint32_t days, bool lastSeven) {
    if (days == 0) {
        return std::string(kLastSevenDays) + " || exit 0; ";
    }
    std::string otherwise = lastSeven ? std::string(kLastSevenDays) + " || exit 0" : "exit 0";
    return "case $(date +%d) in " + dayPatterns(days) + ") ;; *) " + otherwise + ";; esac; ";
}

std::string shellLine(const std::string& guard, const ExportSource& source,
                      const ExportedEvent& event) {
    // cron starts jobs in the home directory; the units start them in the event
    // file's directory, and so does this.
    return guard + "cd " + shellQuote(source.directory) + " || exit 1; " + event.commandLine;
}

bool holdsLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

CronSchedule cronSchedule(const ExportRule& rule) {
    const std::string time = std::to_string(rule.minute) + " " + std::to_string(rule.hour) + " ";
    const std::string months = numberField(rule.months, 1, 12, EVENT_ALL_MONTHS);
    const std::string days = rule.days != 0 ? numberField(rule.days, 1, 31, 0) : "*";
    if (rule.weekdays == 0) {
        return {time + days + " " + numberField(rule.dayMonths, 1, 12, EVENT_ALL_MONTHS) + " *",
                ""};
    }
    const bool lastSeven = (rule.weeks & EVENT_WEEK_FIVE) != 0;
    const std::uint32_t guarded = daysOfWeeks(rule.weeks) | rule.days;
    if (rule.weekdays == EXPORT_ALL_WEEKDAYS) {
        // Every weekday in given weeks is a list of day numbers.
        if (rule.weeks != 0 && !lastSeven) {
            return {time + numberField(guarded, 1, 31, 0) + " " + months + " *", ""};
        }
        return {time + "* " + months + " *", rule.weeks != 0 ? dateGuard(guarded, lastSeven) : ""};
    }
    // With both fields restricted cron runs on either, as Tempolet does.
    return {time + days + " " + months + " " + numberField(rule.weekdays, 0, 6, 0),
            rule.weeks != 0 ? dateGuard(guarded, lastSeven) : ""};
}

int cronEscape(const std::string& command, std::string& escaped) {
    escaped.clear();
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (command[i] != '%') {
            escaped += command[i];
            continue;
        }
        // cron reads \% as %, and a backslash pair before it as two plain
        // backslashes that leave the % special: no spelling gives \%.
        if (i > 0 && command[i - 1] == '\\') {
            return -1;
        }
        escaped += "\\%";
    }
    return 0;
}

CrontabEntry crontabEntry(const ExportSource& source, const ExportedEvent& event) {
    const ExportRule& rule = event.rule;
    if (!rule.canRun) {
        return {"", "it never runs, no line written"};
    }
    const CronSchedule schedule = cronSchedule(rule);
    const std::string command = shellLine(schedule.guard, source, event);
    std::string escaped;
    if (holdsLineBreak(command)) {
        return {"", "no line written: the directory's name holds a line break"};
    }
    if (cronEscape(command, escaped) != 0) {
        return {"", "no line written: a % follows a backslash, which cron cannot pass on"};
    }
    std::string note =
        schedule.guard.empty()
            ? ""
            : "cron cannot limit weekdays to weeks of the month; a date guard (GNU date) ends "
              "the job on the other days";
    return {schedule.fields + " " + escaped, note};
}

std::string crontabText(const ExportSource& source, const std::vector<ExportedEvent>& events) {
    std::string text =
        "# Crontab lines for the events of " + printableText(source.eventFile) +
        ",\n"
        "# written by tempolet-check. Each job runs in the event file's directory through\n"
        "# cron's shell (/bin/sh unless the crontab sets SHELL), at the system's local time.\n"
        "# Add them with crontab -e, and stop Tempolet on the event file, or every event runs\n"
        "# twice.\n";
    for (const ExportedEvent& event : events) {
        CrontabEntry entry = crontabEntry(source, event);
        text += "\n# Line " + std::to_string(event.line) + ", event " +
                std::to_string(event.number) + " \"" + printableText(event.event->name) + "\"" +
                (entry.note.empty() ? "" : ": " + entry.note) + "\n";
        text += entry.line.empty() ? "" : entry.line + "\n";
    }
    return text;
}

}  // namespace tempolet
