#include "check/export/systemd_units.h"

#include <cstdio>
#include <unordered_map>

#include "check/check_schedule.h"
#include "check/check_text.h"
#include "records/record_path.h"
#include "support/utf8.h"

namespace tempolet {
namespace {

std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// systemd counts the week from Monday; position 0 is Monday, 6 Sunday.
std::string weekdayFromMonday(int position) {
    return weekdayAbbreviation((position + 1) % 7);
}

// "Mon..Fri " for the weekdays, nothing when every weekday counts.
std::string weekdayPrefix(std::uint8_t weekdays) {
    if (weekdays == EXPORT_ALL_WEEKDAYS) {
        return "";
    }
    // Bit w is weekday w from Sunday; turn it into a position from Monday.
    std::uint32_t fromMonday = (weekdays >> 1) | ((weekdays & 1u) << 6);
    return joinRuns(fromMonday, 0, 6, "..", weekdayFromMonday) + " ";
}

std::string monthField(std::uint16_t months) {
    return months == EVENT_ALL_MONTHS ? "*" : joinRuns(months, 1, 12, "..", twoDigits);
}

std::string timeField(const ExportRule& rule) {
    return " " + hoursMinutes(rule.hour * 60 + rule.minute) + ":00";
}

std::vector<std::string> weekdayValues(const ExportRule& rule) {
    const std::string head = weekdayPrefix(rule.weekdays) + "*-" + monthField(rule.months);
    if (rule.weeks == 0) {
        return {head + "-*" + timeField(rule)};
    }
    std::vector<std::string> values;
    if (std::uint32_t days = daysOfWeeks(rule.weeks); days != 0) {
        values.push_back(head + "-" + joinRuns(days, 1, 28, "..", twoDigits) + timeField(rule));
    }
    if ((rule.weeks & EVENT_WEEK_FIVE) != 0) {
        // The seventh day from the month's end, and every day after it.
        values.push_back(head + "~07/1" + timeField(rule));
    }
    return values;
}

// `text` as a unit file value that specifiers leave alone.
std::string withoutSpecifiers(const std::string& text) {
    std::string value;
    for (char c : text) {
        value += c == '%' ? "%%" : std::string(1, c);
    }
    return value;
}

std::string hexEscape(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", c);
    return text;
}

constexpr std::string_view kOwnerMark = "# Written by tempolet-check from ";

// Lowercase ASCII letters and digits of `text`, every other run as one "-",
// none at either end.
std::string safeWord(std::string_view text) {
    std::string word;
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            word += c;
        } else if (c >= 'A' && c <= 'Z') {
            word += static_cast<char>(c - 'A' + 'a');
        } else if (!word.empty() && word.back() != '-') {
            word += '-';
        }
    }
    if (!word.empty() && word.back() == '-') {
        word.pop_back();
    }
    return word;
}

// "tempolet-" and the file's name without its extension, as a word.
std::string unitStem(const std::string& fileName) {
    // The file name only tells exports of different files apart; a long one
    // must not push a unit name past systemd's 255 characters.
    std::string file = safeWord(fileName.substr(0, fileName.rfind('.'))).substr(0, 64);
    if (!file.empty() && file.back() == '-') {
        file.pop_back();  // "--" marks the numbered names alone
    }
    return file.empty() ? "tempolet" : "tempolet-" + file;
}

// The event's name as a word; a name without a letter or digit of ASCII, as
// its FNV-1a hash, which the place of the event does not change.
std::string eventWord(std::string_view name) {
    std::string word = safeWord(name);
    if (!word.empty()) {
        return word;
    }
    std::uint32_t hash = 2166136261u;
    for (char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    return hex;
}

// The first line of `text`, without its line feed.
std::string_view firstLine(std::string_view text) {
    return text.substr(0, text.find('\n'));
}

// "DIGITS, event DIGITS:", the end of the first line of units before names
// stopped carrying numbers.
bool isOldPlace(std::string_view text) {
    const auto digits = [&text]() {
        std::size_t count = 0;
        while (count < text.size() && text[count] >= '0' && text[count] <= '9') {
            ++count;
        }
        text.remove_prefix(count);
        return count > 0;
    };
    const auto literal = [&text](std::string_view word) {
        if (!text.starts_with(word)) {
            return false;
        }
        text.remove_prefix(word.size());
        return true;
    };
    return digits() && literal(", event ") && digits() && literal(":") && text.empty();
}

// The value of the hex digit `c`, or -1.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// `text` as escapedText wrote it, back to its bytes.
std::string unescapedText(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool escape = text[i] == '\\' && i + 1 < text.size();
        if (escape && text[i + 1] == '\\') {
            bytes += '\\';
            ++i;
        } else if (escape && text[i + 1] == 'x' && i + 3 < text.size() &&
                   hexDigit(text[i + 2]) >= 0 && hexDigit(text[i + 3]) >= 0) {
            bytes += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// The event file that the first line `line` of a file of tempolet-check names,
// in any of the forms it has been written in; empty when it names none.
std::string eventFileNamedBy(std::string_view line) {
    constexpr std::string_view oldHead = "Timers for the events of ";
    constexpr std::string_view oldTail = ", written by tempolet-check.";
    if (line.starts_with(oldHead) && line.ends_with(oldTail)) {
        return std::string(
            line.substr(oldHead.size(), line.size() - oldHead.size() - oldTail.size()));
    }
    if (!line.starts_with(kOwnerMark)) {
        return "";
    }
    line.remove_prefix(kOwnerMark.size());
    const std::size_t place = line.rfind(", line ");
    if (place != std::string_view::npos && isOldPlace(line.substr(place + 7))) {
        return std::string(line.substr(0, place));
    }
    return unescapedText(line);
}

std::string unitHeader(const ExportSource& source, const ExportedEvent& event) {
    return ownerLine(source.eventFile) + "\n# " + escapedText(event.lineText) +
           "\n[Unit]\nDescription=" +
           withoutSpecifiers(describedText("Tempolet \"" + std::string(event.event->name) + "\" (" +
                                           source.fileName + ")")) +
           "\n";
}

// A path that systemd takes as it is: a backslash at the end would join the
// next line to this one, a blank at the end would be dropped, and a slash
// after either keeps them.
std::string unitPath(const std::string& path) {
    const bool guarded = !path.empty() && (path.back() == '\\' || path.back() == ' ');
    return withoutSpecifiers(path) + (guarded ? "/" : "");
}

// `text` in double quotes as a unit file's value that systemd unquotes and
// unescapes back to it: a backslash and a double quote escaped, a % doubled
// (a specifier), with `dollars` a $ doubled too (a variable of an Exec line),
// controls and bytes that are not UTF-8 as \xNN.
std::string quotedUnitValue(const std::string& text, bool dollars) {
    std::string argument = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '"') {
            argument += '\\';
            argument += static_cast<char>(c);
        } else if (c == '%' || (c == '$' && dollars)) {
            argument.append(2, static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7F) {
            argument += hexEscape(c);
        } else if (c >= 0x80) {
            // A unit file must be UTF-8; other bytes go in as escapes.
            std::size_t length = utf8SequenceLength(text, i);
            argument += length == 0 ? hexEscape(c) : text.substr(i, length);
            i += length == 0 ? 0 : length - 1;
        } else {
            argument += static_cast<char>(c);
        }
    }
    return argument + "\"";
}

// The Environment= lines of an event's service: its variables as Tempolet
// gives them (but TEMPOLET_EVENT_DUE, which a timer's service cannot know) and
// where tempolet-run keeps the records that tempolet-check --status finds. A
// value that systemd cannot take (not UTF-8) is said in a comment instead.
std::string environmentLines(const ExportSource& source, const ExportedEvent& event) {
    const std::pair<const char*, std::string> variables[] = {
        {"TEMPOLET_EVENT_NAME", event.event->name},
        {"TEMPOLET_EVENT_NUMBER", std::to_string(event.number)},
        {"TEMPOLET_EVENT_FILE", source.eventFile},
        {"TEMPOLET_RUN_LOG", exportRecordPath(source.eventFile)},
    };
    std::string text =
        "# The event's variables, as Tempolet gives them but TEMPOLET_EVENT_DUE: a timer's\n"
        "# service cannot tell when it was due. tempolet-run keeps its records in\n"
        "# TEMPOLET_RUN_LOG, where tempolet-check --status finds them.\n";
    for (const auto& [name, value] : variables) {
        std::string line;
        text += environmentSetting(name, value, line) == 0
                    ? line
                    : std::string("# ") + name + " is not set: systemd takes only UTF-8 values\n";
    }
    return text;
}

}  // namespace

std::string serviceTextApartFromNumber(std::string_view text) {
    constexpr std::string_view kNumberLine = "\nEnvironment=\"TEMPOLET_EVENT_NUMBER=";
    const std::size_t at = text.find(kNumberLine);
    if (at == std::string_view::npos) {
        return std::string(text);
    }
    const std::size_t end = text.find('\n', at + 1);
    return std::string(text.substr(0, at)) +
           std::string(end == std::string_view::npos ? std::string_view() : text.substr(end));
}

std::vector<std::string> unitNames(const std::string& fileName,
                                   const std::vector<std::string_view>& names) {
    const std::string stem = unitStem(fileName);
    std::vector<std::string> units;
    // The first of equal names keeps it; the later ones are numbered behind
    // "--", which no name of its own holds: an event of another name can
    // neither take their units nor move them.
    std::unordered_map<std::string, std::uint32_t> seen;
    for (std::string_view name : names) {
        std::string unit = stem + "-" + eventWord(name);
        const std::uint32_t number = ++seen[unit];
        units.push_back(number > 1 ? unit + "--" + std::to_string(number) : std::move(unit));
    }
    return units;
}

std::string readmeName(const std::string& fileName) {
    return unitStem(fileName) + ".README";
}

std::string ownerLine(const std::string& eventFile) {
    return std::string(kOwnerMark) + escapedText(eventFile);
}

bool writtenFor(std::string_view text, const ExportSource& source) {
    const std::string_view line = firstLine(text);
    // Unescaped, the line reads the same whether a bidirectional control in
    // the path was written raw, as before, or escaped.
    const bool named = line.starts_with(kOwnerMark) &&
                       unescapedText(line.substr(kOwnerMark.size())) == source.eventFile;
    if (named || line == "Timers for the events of " + printableText(source.eventFile) +
                             ", written by tempolet-check.") {
        return true;
    }
    const std::string old = std::string(kOwnerMark) + printableText(source.eventFile) + ", line ";
    return line.starts_with(old) && isOldPlace(line.substr(old.size()));
}

std::string whyNamesMeet(std::string_view text, const ExportSource& source) {
    const std::string writer = eventFileNamedBy(firstLine(text));
    if (unitStem(writer.substr(writer.rfind('/') + 1)) == unitStem(source.fileName)) {
        return "; give the event files names of their own, or export them into directories "
               "of their own";
    }
    return ", where an event makes the same unit name as one here; rename one of the two "
           "events, or export the event files into directories of their own";
}

bool writtenByExport(std::string_view text) {
    const std::string_view line = firstLine(text);
    return line.starts_with(kOwnerMark) || (line.starts_with("Timers for the events of ") &&
                                            line.ends_with(", written by tempolet-check."));
}

std::vector<std::string> onCalendarValues(const ExportRule& rule) {
    std::vector<std::string> values;
    if (!rule.canRun) {
        return values;
    }
    if (rule.days != 0 && rule.dayMonths != 0) {
        values.push_back("*-" + monthField(rule.dayMonths) + "-" +
                         joinRuns(rule.days, 1, 31, "..", twoDigits) + timeField(rule));
    }
    if (rule.weekdays != 0) {
        for (std::string& value : weekdayValues(rule)) {
            values.push_back(std::move(value));
        }
    }
    return values;
}

std::string execArgument(const std::string& text) {
    return quotedUnitValue(text, true);
}

int environmentSetting(const char* name, const std::string& value, std::string& line) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        const std::size_t length = c >= 0x80 ? utf8SequenceLength(value, i) : 1;
        if (length == 0 || c == 0) {
            return -1;
        }
        i += length - 1;
    }
    line = "Environment=" + quotedUnitValue(std::string(name) + "=" + value, false) + "\n";
    return 0;
}

bool fitsUnitValue(const std::string& path) {
    return !path.empty() && printableText(path) == path;
}

std::string timerUnitText(const ExportSource& source, const ExportedEvent& event) {
    std::string text = unitHeader(source, event) + "\n[Timer]\n";
    for (const std::string& value : onCalendarValues(event.rule)) {
        text += "OnCalendar=" + value + "\n";
    }
    return text +
           "# Start within a second of the minute, not anywhere in it.\n"
           "AccuracySec=1s\n"
           "# Persistent=true would also run, once, a time missed while the timer was not\n"
           "# running (the machine off, or the user not logged in). Set it in a drop-in,\n"
           "# systemctl --user edit UNIT.timer: an export replaces this file whole.\n"
           "\n[Install]\nWantedBy=timers.target\n";
}

std::string serviceUnitText(const ExportSource& source, const ExportedEvent& event) {
    return unitHeader(source, event) +
           "\n[Service]\nType=oneshot\nWorkingDirectory=" + unitPath(source.directory) +
           "\n# The line Tempolet would run, by /bin/sh whatever COMSPEC says, with its %NAME%\n"
           "# references replaced by their values when this was written.\n"
           "ExecStart=/bin/sh -c " +
           execArgument(event.commandLine) + "\n" + environmentLines(source, event);
}

std::string systemdReadmeText(const std::string& directory, const ExportSource& source,
                              const std::vector<std::string>& units) {
    std::string timers, links;
    for (const std::string& unit : units) {
        timers += " \\\n        " + unit + ".timer";
        for (const char* suffix : {".service", ".timer"}) {
            links += " \\\n        " + shellWord(directory + "/" + unit + suffix);
        }
    }
    return ownerLine(source.eventFile) +
           "\n"
           "\n"
           "Timers for the events of that file. Install them for yourself (keep this\n"
           "directory: the units are linked, not copied):\n"
           "\n"
           "    systemctl --user link" +
           links +
           "\n"
           "    systemctl --user enable --now" +
           timers +
           "\n"
           "    systemctl --user list-timers              # when each runs next\n"
           "    journalctl --user -u UNIT.service         # what a run printed\n"
           "\n"
           "They run while you are logged in; `loginctl enable-linger` runs them without a\n"
           "login. For the system manager, copy the units to /etc/systemd/system, add User=\n"
           "to each service (else its command runs as root), and use systemctl without --user.\n"
           "Stop Tempolet on the event file first, or every event runs twice.\n"
           "\n"
           "After a change to the event file, export it again into this directory: the units\n"
           "of events that are gone are removed, those that did not change are not touched,\n"
           "and tempolet-check prints the systemctl commands that make the service manager\n"
           "follow (for the units removed: stop, disable, daemon-reload, reset-failed). An\n"
           "export replaces a unit edited by hand: make your own settings in a drop-in,\n"
           "which it leaves alone (`systemctl --user edit UNIT.timer` or `UNIT.service`)\n"
           "and which stays with the unit's name: an event inserted above another of its\n"
           "name takes that name, and the export says so.\n"
           "\n"
           "What changes:\n"
           "\n"
           "- Each timer runs on its own. There is no file order within a day and no late run\n"
           "  behind a long command: events run at their own times, several at once if they\n"
           "  meet. A run that is still going when its time comes again is not started twice.\n"
           "- Persistent= is off: a time missed while the timer was not running (the machine\n"
           "  off, no login) is not made up. Tempolet also skips what is past when it starts.\n"
           "  Persistent=true in a timer's drop-in runs a missed time once at the next start.\n"
           "- A time that a clock change skips does not run that day: 02:30 on the night the\n"
           "  clock goes from 02:00 to 03:00 is left out, where Tempolet runs it at 03:00. A\n"
           "  time the clock shows twice runs once, the first time, as in Tempolet.\n"
           "- Times are the system's local time; a TZ set for Tempolet does not count.\n"
           "- Each command runs as `/bin/sh -c` the line Tempolet would have run (with its\n"
           "  batch file), in " +
           escapedText(source.directory) +
           ",\n"
           "  with standard input from /dev/null and its output in the journal. It is\n"
           "  /bin/sh whatever COMSPEC says, and the environment is the service manager's,\n"
           "  not the terminal's.\n"
           "- The %NAME% references were replaced by their values when the units were\n"
           "  written: export again after a value changes. A unit that holds such a value\n"
           "  is readable by you alone (mode 0600), and so is this README, which names the\n"
           "  units; the others have the event file's mode, less any write for others.\n"
           "- A time limit for a job: TimeoutStartSec= in a drop-in of its service (a oneshot\n"
           "  service has none by default).\n";
}

}  // namespace tempolet
