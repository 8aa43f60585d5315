#include "check/export/crontab.h"

#include "platform/file_access.h"
#include "records/record_path.h"
#include "support/control_text.h"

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

// Why `escaped`, the command field of `event`, cannot stand in a crontab;
// empty when it can.
std::string whyNoLine(const ExportSource& source, const ExportedEvent& event,
                      const std::string& escaped, CronFlavor flavor) {
    if (holdsLineBreak(source.directory)) {
        return "the directory's name holds a line break";
    }
    if (holdsLineBreak(event.commandLine)) {
        // The reader drops the file's own CR bytes, so the break came in with a value.
        return "a %NAME% value puts a line break in its command";
    }
    if (flavor == CronFlavor::debian && escaped.size() > DEBIAN_CRON_COMMAND_LIMIT) {
        return "its command is " + std::to_string(escaped.size()) +
               " characters long, and Debian's cron takes at most " +
               std::to_string(DEBIAN_CRON_COMMAND_LIMIT);
    }
    return "";
}

const char* cronName(CronFlavor flavor) {
    return flavor == CronFlavor::cronie ? "cronie" : "Debian's cron";
}

// How the text is cut down to fit Debian's limit on lines.
enum class Layout {
    full,     // a blank line and a comment before each event
    compact,  // no blank lines
    bare,     // a comment only for the events without a line
    cut,      // bare, and the events past the limit left out
};

std::string backslashRule(CronFlavor flavor) {
    if (flavor == CronFlavor::cronie) {
        return "# - In a command each % is written \\%, as cronie reads it. cronie has no\n"
               "#   spelling for a % after an odd run of backslashes (\\% itself): such an\n"
               "#   event has no line, and its comment says so.\n";
    }
    return "# - In a command each \\ is written \\\\ and each % is written \\%, as Debian's cron\n"
           "#   reads them (cronie would not: export with --export-crontab=cronie for it).\n";
}

// The lines of Debian's limit that the events may fill.
constexpr std::size_t kDebianLinesForEvents = DEBIAN_CRON_LINE_LIMIT - CRONTAB_LINES_LEFT_FREE;

std::string layoutNote(Layout layout, std::size_t kept, const std::vector<ExportedEvent>& events) {
    const std::string limit =
        "# Debian's cron takes at most " + std::to_string(DEBIAN_CRON_LINE_LIMIT) +
        " lines a crontab. This one keeps " + std::to_string(CRONTAB_LINES_LEFT_FREE) +
        " of them\n# for lines of your own (MAILTO=\"\" and the like), so ";
    switch (layout) {
        case Layout::full:
            return "";
        case Layout::compact:
            return limit + "it has no blank lines.\n";
        case Layout::bare:
            return limit + "only the events without\n# a line have a comment here.\n";
        case Layout::cut:
            break;
    }
    return limit + "it holds the events up\n# to line " + std::to_string(events[kept - 1].line) +
           "; those from line " + std::to_string(events[kept].line) + " on are left out.\n";
}

std::string crontabHeader(const ExportSource& source, CronFlavor flavor, const std::string& note) {
    return "# Crontab for " + std::string(cronName(flavor)) + ", written by tempolet-check from\n" +
           "# the events of " + escapeControls(source.eventFile) +
           ".\n"
           "# Add the lines with crontab -e, and stop Tempolet on the event file, or every\n"
           "# event runs twice. What differs from Tempolet:\n"
           "# - Each job runs on its own at its time: no file order, no late run.\n"
           "# - Each runs in the event file's directory through /bin/sh (unless this crontab\n"
           "#   sets SHELL), whatever COMSPEC says, at the system's local time, with cron's\n"
           "#   small environment: HOME, LOGNAME, SHELL and PATH=/usr/bin:/bin.\n"
           "# - What a job prints is mailed to you; MAILTO=\"\" above the lines drops it.\n"
           "# - %NAME% references were replaced by their values when this was written.\n"
           "# - Each job gets TEMPOLET_EVENT_NAME, _NUMBER and _FILE as under Tempolet, but no\n"
           "#   TEMPOLET_EVENT_DUE: cron cannot tell it. TEMPOLET_RUN_LOG is where tempolet-run\n"
           "#   keeps its records, and tempolet-check --status finds them.\n"
           "# - A time that a clock change skips runs right after the change; a time the\n"
           "#   clock shows twice runs once.\n" +
           backslashRule(flavor) + note;
}

// A value as a crontab's variable line carries it, read back byte for byte
// by Debian's cron (cronie reads such lines the same way): bare where it can
// be, else in the quotes it holds none of; cron knows no escapes. False when
// nothing keeps it: a line break, a blank at its end (which cron drops, quoted
// or not), a start that needs quotes with both kinds inside, or a quote at
// both ends (which Debian's cron strips even from inside quotes).
bool cronValue(const std::string& value, std::string& written) {
    const bool quoteAtBothEnds =
        value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0];
    if (value.find_first_of("\r\n") != std::string::npos || quoteAtBothEnds ||
        (!value.empty() && (value.back() == ' ' || value.back() == '\t'))) {
        return false;
    }
    const bool bare = !value.empty() && value.find_first_of(" \t\"'") != 0;
    if (bare) {
        written = value;
    } else if (value.find('"') == std::string::npos) {
        written = "\"" + value + "\"";
    } else if (value.find('\'') == std::string::npos) {
        written = "'" + value + "'";
    } else {
        return false;
    }
    return true;
}

// "NAME=value\n", or NAME set empty (with `kept` false) when cron cannot be
// given the value.
std::string variableLine(const char* name, const std::string& value, bool* kept = nullptr) {
    std::string written;
    const bool fits = cronValue(value, written);
    if (kept != nullptr) {
        *kept = fits;
    }
    return std::string(name) + "=" + (fits ? written : "\"\"") + "\n";
}

// Below the events: their variables reach no line that follows in the user's
// crontab, where a tempolet-run would take them for an event's.
constexpr const char kVariablesReset[] =
    "# The events' variables end here.\n"
    "TEMPOLET_EVENT_NAME=\"\"\nTEMPOLET_EVENT_NUMBER=\"\"\nTEMPOLET_EVENT_FILE=\"\"\n"
    "TEMPOLET_RUN_LOG=\"\"\n";

// The variables of every event, below the header: the event file, and where
// tempolet-run keeps the records that tempolet-check --status finds.
std::string headerVariables(const ExportSource& source) {
    return variableLine("TEMPOLET_EVENT_FILE", source.eventFile) +
           variableLine("TEMPOLET_RUN_LOG", exportRecordPath(source.eventFile));
}

struct Entry {
    std::string named;      // "Line L, event N "NAME""
    std::string comment;    // without its line feed
    std::string variables;  // lines before `line`, each ending in a line feed
    std::string line;       // empty when there is none
    std::string leftOut;    // for standard error, without its line feed; empty when not left out
};

std::size_t lineFeeds(const std::string& text) {
    std::size_t lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

// The lines of one entry in `layout`.
std::size_t linesOf(const Entry& entry, Layout layout) {
    const bool bare = layout == Layout::bare || layout == Layout::cut;
    const std::size_t commented = bare && !entry.line.empty() ? 0 : 1;
    return (layout == Layout::full ? 1 : 0) + commented +
           (entry.line.empty() ? 0 : lineFeeds(entry.variables) + 1);
}

std::size_t linesOf(const std::string& header, const std::vector<Entry>& entries, Layout layout) {
    std::size_t lines = lineFeeds(header) + lineFeeds(kVariablesReset);
    for (const Entry& entry : entries) {
        lines += linesOf(entry, layout);
    }
    return lines;
}

std::string entriesText(const std::vector<Entry>& entries, std::size_t count, Layout layout) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const Entry& entry = entries[i];
        text += layout == Layout::full ? "\n" : "";
        const bool bare = layout == Layout::bare || layout == Layout::cut;
        text += bare && !entry.line.empty() ? "" : entry.comment + "\n";
        text += entry.line.empty() ? "" : entry.variables + entry.line + "\n";
    }
    return text;
}

std::string noticeOf(Layout layout) {
    const std::string limit =
        ": Debian's cron takes at most " + std::to_string(DEBIAN_CRON_LINE_LIMIT) + " lines\n";
    switch (layout) {
        case Layout::compact:
            return "The crontab has no blank lines" + limit;
        case Layout::bare:
        case Layout::cut:
            return "The crontab has no comments on the events that have a line" + limit;
        case Layout::full:
            break;
    }
    return "";
}

// Each event of `entries` from `first` on that can run, named with why it
// has no line: its own reason, or the limit.
std::string leftOutPast(const std::vector<Entry>& entries, std::size_t first) {
    std::string notice;
    for (std::size_t i = first; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (!entry.leftOut.empty()) {
            notice += entry.leftOut + "\n";
        } else if (!entry.line.empty()) {
            notice += entry.named + " not exported: Debian's cron takes at most " +
                      std::to_string(DEBIAN_CRON_LINE_LIMIT) + " lines a crontab\n";
        }
    }
    return notice;
}

}  // namespace

CronFlavor systemCron() {
    const auto present = [](const char* path) { return pathKind(path) == PathKind::regular; };
    // Debian's cron calls its daemon cron, where cronie names it crond.
    if (present("/usr/sbin/cron")) {
        return CronFlavor::debian;
    }
    return present("/usr/sbin/crond") || present("/usr/bin/crond") ? CronFlavor::cronie
                                                                   : CronFlavor::debian;
}

CronSchedule cronSchedule(const ExportRule& rule) {
    const std::string time = std::to_string(rule.minute) + " " + std::to_string(rule.hour) + " ";
    const std::string months = numberField(rule.months, 1, 12, EVENT_ALL_MONTHS);
    const std::string days = rule.days != 0 ? numberField(rule.days, 1, 31, 0) : "*";
    if (rule.weekdays == 0) {
        return {time + days + " " + numberField(rule.dayMonths, 1, 12, EVENT_ALL_MONTHS) + " *", "",
                false};
    }
    const bool lastSeven = (rule.weeks & EVENT_WEEK_FIVE) != 0;
    const std::uint32_t guarded = daysOfWeeks(rule.weeks) | rule.days;
    const std::string guard = rule.weeks != 0 ? dateGuard(guarded, lastSeven) : "";
    if (rule.weekdays == EXPORT_ALL_WEEKDAYS) {
        // Every weekday in given weeks is a list of day numbers.
        if (rule.weeks != 0 && !lastSeven) {
            return {time + numberField(guarded, 1, 31, 0) + " " + months + " *", "", false};
        }
        return {time + "* " + months + " *", guard, lastSeven};
    }
    // With both fields restricted cron runs on either, as Tempolet does.
    return {time + days + " " + months + " " + numberField(rule.weekdays, 0, 6, 0), guard,
            lastSeven && rule.weeks != 0};
}

int cronEscape(const std::string& command, CronFlavor flavor, std::string& escaped) {
    escaped.clear();
    std::size_t backslashes = 0;  // the run of them right before `c`
    for (const char c : command) {
        if (c == '\\' && flavor == CronFlavor::debian) {
            escaped += "\\\\";
        } else if (c != '%') {
            escaped += c;
        } else if (flavor == CronFlavor::cronie && backslashes % 2 != 0) {
            // cronie pairs a backslash with the character after it and drops it
            // only when that is a %: \\\% gives \\%, and \\% leaves the %
            // special. So the \% below makes an even run one longer, and no
            // field gives an odd one.
            return -1;
        } else {
            escaped += "\\%";
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    return 0;
}

CrontabEntry crontabEntry(const ExportSource& source, const ExportedEvent& event,
                          CronFlavor flavor) {
    const ExportRule& rule = event.rule;
    if (!rule.canRun) {
        return {"", "it never runs, no line written", ""};
    }
    const CronSchedule schedule = cronSchedule(rule);
    std::string escaped;
    std::string why =
        cronEscape(shellLine(schedule.guard, source, event), flavor, escaped) != 0
            ? "a % follows a backslash (an odd run of them), which cronie cannot pass on"
            : whyNoLine(source, event, escaped, flavor);
    if (!why.empty()) {
        return {"", "no line written: " + why, why};
    }
    std::string note;
    if (!schedule.guard.empty()) {
        note = std::string("cron cannot limit weekdays to weeks of the month; a date guard") +
               (schedule.gnuDate ? " (GNU date)" : "") + " ends the job on the other days";
    }
    return {schedule.fields + " " + escaped, note, ""};
}

Crontab crontabOf(const ExportSource& source, const std::vector<ExportedEvent>& events,
                  CronFlavor flavor) {
    std::vector<Entry> entries;
    for (const ExportedEvent& event : events) {
        CrontabEntry entry = crontabEntry(source, event, flavor);
        const std::string named = "Line " + std::to_string(event.line) + ", event " +
                                  std::to_string(event.number) + " \"" +
                                  escapeControls(event.event->name) + "\"";
        bool nameKept = true;
        const std::string variables =
            variableLine("TEMPOLET_EVENT_NUMBER", std::to_string(event.number)) +
            variableLine("TEMPOLET_EVENT_NAME", event.event->name, &nameKept);
        if (!nameKept && !entry.line.empty()) {
            entry.note += (entry.note.empty() ? "" : "; ") +
                          std::string(
                              "cron cannot be given its name whole, so its runs show in "
                              "no --status");
        }
        entries.push_back({named, "# " + named + (entry.note.empty() ? "" : ": " + entry.note),
                           variables, entry.line,
                           entry.leftOut.empty() ? "" : named + " not exported: " + entry.leftOut});
    }
    Layout layout = Layout::full;
    // Only Debian's limit is known; cronie's crontab is written whole.
    while (flavor == CronFlavor::debian && layout != Layout::cut &&
           linesOf(crontabHeader(source, flavor, layoutNote(layout, 0, events)) +
                       headerVariables(source),
                   entries, layout) > kDebianLinesForEvents) {
        layout = static_cast<Layout>(static_cast<int>(layout) + 1);
    }
    std::size_t kept = entries.size();
    if (layout == Layout::cut) {
        // The events that fit below a header that has room for two of them at
        // the least.
        std::size_t room = kDebianLinesForEvents -
                           linesOf(crontabHeader(source, flavor, layoutNote(layout, 1, events)) +
                                       headerVariables(source),
                                   {}, layout);
        for (kept = 0; kept + 1 < entries.size() && linesOf(entries[kept], layout) <= room;
             ++kept) {
            room -= linesOf(entries[kept], layout);
        }
    }
    const std::string header =
        crontabHeader(source, flavor, layoutNote(layout, kept, events)) + headerVariables(source);
    // What cron was not given is said where the user sees it: the crontab
    // itself goes into a pipe.
    std::string notice;
    for (std::size_t i = 0; i < kept; ++i) {
        notice += entries[i].leftOut.empty() ? "" : entries[i].leftOut + "\n";
    }
    notice += leftOutPast(entries, kept);
    const bool complete = notice.empty();
    return {header + entriesText(entries, kept, layout) + kVariablesReset,
            notice + noticeOf(layout), complete};
}

}  // namespace tempolet
