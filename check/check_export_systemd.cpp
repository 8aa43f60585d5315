/*
 * Turns the events of an event file into systemd units on disk. exportSystemd drives the work:
 * prepareDirectory first refuses what cannot be exported, then an event that can run gets a name,
 * a timer and a service, and the README comes last because it lists the names collected on the
 * way. The functions that build texts return strings and touch no file; writing goes through
 * writeFile. The first failure ends the export and leaves the units already written in place.
 */
#include "check/check_export_systemd.h"

#include <cstdio>

#include "check/check_schedule.h"
#include "check/check_text.h"
#include "platform/directory.h"
#include "support/utf8.h"

namespace tempolet {
namespace {

// Passed to joinRuns to print day and month numbers, so 3 comes out as "03".
std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// systemd counts the week from Monday; position 0 is Monday, 6 Sunday.
std::string weekdayFromMonday(int position) {
    // The abbreviations are indexed from Sunday: position 0 gives index 1, Monday, and position 6
    // gives 7 % 7 = 0, Sunday.
    return weekdayAbbreviation((position + 1) % 7);
}

// "Mon..Fri " for the weekdays, nothing when every weekday counts.
std::string weekdayPrefix(std::uint8_t weekdays) {
    if (weekdays == EXPORT_ALL_WEEKDAYS) {
        return "";
    }
    // Bit w is weekday w from Sunday; turn it into a position from Monday.
    std::uint32_t fromMonday = (weekdays >> 1) | ((weekdays & 1u) << 6);
    // Sunday moves to the end, so a run never has to wrap around the week. For Sun|Mon|Tue the
    // bits 0, 1 and 2 become 6, 0 and 1, and the result is "Mon,Tue,Sun ". The blank at the end
    // separates it from the date.
    return joinRuns(fromMonday, 0, 6, "..", weekdayFromMonday) + " ";
}

// Bit m is month m, from 1 to 12; January, February, March and December give "01..03,12".
std::string monthField(std::uint16_t months) {
    return months == EVENT_ALL_MONTHS ? "*" : joinRuns(months, 1, 12, "..", twoDigits);
}

// Starts with the blank that ends the date part and fixes the seconds at 00. For 7:05 hoursMinutes
// gets 7 * 60 + 5 = 425 minutes, and the result is " 07:05:00".
std::string timeField(const ExportRule& rule) {
    return " " + hoursMinutes(rule.hour * 60 + rule.minute) + ":00";
}

// The values for the weekdays of a rule. A timer runs when at least one of its values matches, so
// weeks 1 to 4 and the last seven days can be separate values. They may overlap: in a February of
// 28 days, week 4 and the last seven days are the same dates.
std::vector<std::string> weekdayValues(const ExportRule& rule) {
    const std::string head = weekdayPrefix(rule.weekdays) + "*-" + monthField(rule.months);
    // No week bits means no limit to certain weeks, so the day stays "*".
    if (rule.weeks == 0) {
        return {head + "-*" + timeField(rule)};
    }
    std::vector<std::string> values;
    // Weeks 2 and 4 give the days 8..14,22..28. With week five alone there are no such days, and a
    // value built from them would have an empty day field.
    if (std::uint32_t days = daysOfWeeks(rule.weeks); days != 0) {
        values.push_back(head + "-" + joinRuns(days, 1, 28, "..", twoDigits) + timeField(rule));
    }
    // Week five means the last seven days, not the days from the 29th on: 25 to 31 in a month of
    // 31 days, 24 to 30 in one of 30. A fixed range of days cannot say that, hence the count from
    // the month's end.
    if ((rule.weeks & EVENT_WEEK_FIVE) != 0) {
        // The seventh day from the month's end, and every day after it.
        values.push_back(head + "~07/1" + timeField(rule));
    }
    return values;
}

// Whether systemd takes `path` as a WorkingDirectory= value unchanged: UTF-8
// without control characters, and no blank at its end, which it would strip.
bool fitsUnitValue(const std::string& path) {
    // The test for an empty path must come before back(), which needs at least one character. A
    // path that printableText would alter holds something a unit file cannot carry as it is.
    return !path.empty() && printableText(path) == path && path.back() != ' ';
}

// `text` as a unit file value that specifiers leave alone.
std::string withoutSpecifiers(const std::string& text) {
    std::string value;
    for (char c : text) {
        // systemd reads "%%" back as a single percent sign, so a directory "50% off" is written as
        // "50%% off". A dollar sign needs nothing here, because variables are expanded in command
        // lines and not in these values.
        value += c == '%' ? "%%" : std::string(1, c);
    }
    return value;
}

// The parameter is unsigned so that the byte 0xE9 prints as \xe9; a negative char would widen to
// an int with many more digits.
std::string hexEscape(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", c);
    return text;
}

// The comment lines and the description go through printableText, since a line break inside them
// would end the line and let the rest be read as a setting. Only the description also has its
// percent signs doubled, as systemd does not expand specifiers in comments.
std::string unitHeader(const ExportSource& source, const ExportedEvent& event) {
    return "# Written by tempolet-check from " + printableText(source.eventFile) + ", line " +
           std::to_string(event.line) + ", event " + std::to_string(event.number) + ":\n# " +
           printableText(event.lineText) + "\n[Unit]\nDescription=" +
           withoutSpecifiers(printableText("Tempolet event " + std::to_string(event.number) +
                                           " \"" + event.event->name + "\" (" + source.fileName +
                                           ")")) +
           "\n";
}

// Lowercase ASCII letters and digits of `text`, every other run as one "-",
// none at either end.
std::string safeWord(const std::string& text) {
    std::string word;
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            word += c;
        } else if (c >= 'A' && c <= 'Z') {
            // Plain arithmetic keeps the result independent of the locale. Bytes beyond ASCII
            // match neither range and count as separators.
            word += static_cast<char>(c - 'A' + 'a');
        } else if (!word.empty() && word.back() != '-') {
            word += '-';
        }
    }
    // Two "-" never stand together, so removing one is enough; a text of separators alone gives an
    // empty word.
    if (!word.empty() && word.back() == '-') {
        word.pop_back();
    }
    return word;
}

// Replaces `path` whole: readers never see half a file.
int writeFile(const std::string& path, const std::string& text) {
    // The temporary file lies in the same directory, so the rename stays within one file system
    // and can replace the old file in one step.
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) {
        return -1;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that it runs even after a short write. Its result counts too, because
    // buffered text may fail to reach the disk only at this point.
    written = std::fclose(file) == 0 && written;
    // The rename is tried only for a complete file; after either failure the temporary is removed
    // and a file already at `path` keeps its old text.
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return -1;
    }
    return 0;
}

// Reports a path only once the file is in place, so the lines on `out` never name a file that
// failed.
int writeReported(const std::string& path, const std::string& text, std::FILE* out,
                  std::FILE* err) {
    if (writeFile(path, text) != 0) {
        std::fprintf(err, "Cannot write %s\n", path.c_str());
        return -1;
    }
    std::fprintf(out, "Wrote %s\n", path.c_str());
    return 0;
}

// Two directories are involved: source.directory is where the commands will run, `directory` is
// where the units go. The first is checked before the second is made, so a refused export leaves
// no new directory behind.
int prepareDirectory(const ExportSource& source, const char* directory, std::FILE* err) {
    if (!fitsUnitValue(source.directory)) {
        std::fprintf(err, "Cannot export: systemd cannot be given the directory %s\n",
                     source.directory.c_str());
        return -1;
    }
    if (makeDirectory(directory) < 0) {
        std::fprintf(err, "Cannot create directory %s\n", directory);
        return -1;
    }
    return 0;
}

}  // namespace

std::vector<std::string> onCalendarValues(const ExportRule& rule) {
    std::vector<std::string> values;
    if (!rule.canRun) {
        return values;
    }
    // A rule matches on its day numbers or on its weekdays, but within one OnCalendar value the
    // weekday and the date must both match, hence separate values. The day numbers have months of
    // their own: 31-Feb|Mar gives only "*-03-31", and 30|Mon-Feb gives no value here at all.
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
    std::string argument = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '"') {
            argument += '\\';
            argument += static_cast<char>(c);
        } else if (c == '%' || c == '$') {
            // Doubling makes systemd pass one character on, so the shell, not systemd, expands
            // $HOME.
            argument.append(2, static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7F) {
            // A raw line break would end the ExecStart= line in the middle of the command.
            argument += hexEscape(c);
        } else if (c >= 0x80) {
            // A unit file must be UTF-8; other bytes go in as escapes.
            std::size_t length = utf8SequenceLength(text, i);
            argument += length == 0 ? hexEscape(c) : text.substr(i, length);
            // The loop itself steps over one byte, so a sequence of two bytes moves `i` on by just
            // one more here.
            i += length == 0 ? 0 : length - 1;
        } else {
            argument += static_cast<char>(c);
        }
    }
    return argument + "\"";
}

std::string unitName(const std::string& fileName, std::uint32_t number, const char* name) {
    // Without a dot rfind gives npos and the whole name is kept; ".cfg" leaves an empty stem,
    // which adds nothing to the unit name.
    std::string stem = fileName.substr(0, fileName.rfind('.'));
    std::string unit = "tempolet-";
    // The file name only tells exports of different files apart; a long one
    // must not push a unit name past systemd's 255 characters.
    std::string file = safeWord(stem).substr(0, 64);
    unit += file.empty() ? "" : file + "-";
    // The digits end at a "-" or at the end of the name, so event 1 named "2" gives "1-2" and
    // cannot meet event 12 without a name.
    unit += std::to_string(number);
    std::string event = safeWord(name);
    return event.empty() ? unit : unit + "-" + event;
}

// The timer names no unit to start, so systemd starts the service with the same base name; both
// files must keep sharing it. Several OnCalendar= lines add up.
std::string timerUnitText(const ExportSource& source, const ExportedEvent& event) {
    std::string text = unitHeader(source, event) + "\n[Timer]\n";
    for (const std::string& value : onCalendarValues(event.rule)) {
        text += "OnCalendar=" + value + "\n";
    }
    return text +
           "# Start within a second of the minute, not anywhere in it.\n"
           "AccuracySec=1s\n"
           "# Persistent=true would also run, once, a time missed while the timer was not\n"
           "# running (the machine off, or the user not logged in).\n"
           "\n[Install]\nWantedBy=timers.target\n";
}

// With Type=oneshot the service counts as starting until its command ends, so a timer that elapses
// meanwhile starts no second run. It has no [Install] section because only the timer is enabled.
// The directory stands unquoted, which relies on the check in prepareDirectory.
std::string serviceUnitText(const ExportSource& source, const ExportedEvent& event) {
    return unitHeader(source, event) +
           "\n[Service]\nType=oneshot\nWorkingDirectory=" + withoutSpecifiers(source.directory) +
           "\nExecStart=/bin/sh -c " + execArgument(event.commandLine) + "\n";
}

std::string systemdReadmeText(const std::string& directory, const ExportSource& source,
                              const std::vector<std::string>& units) {
    std::string timers, links;
    for (const std::string& unit : units) {
        timers += " \\\n        " + unit + ".timer";
        // Both files of a unit are linked, but only the timers are enabled. The paths are quoted
        // for the shell, while unit names consist of letters, digits and "-" and need no quotes.
        for (const char* suffix : {".service", ".timer"}) {
            links += " \\\n        " + shellQuote(printableText(directory + "/" + unit + suffix));
        }
    }
    return "Timers for the events of " + printableText(source.eventFile) +
           ", written by tempolet-check.\n"
           "\n"
           "Install them for yourself (keep this directory: the units are linked, not\n"
           "copied):\n"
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
           "What changes:\n"
           "\n"
           "- Each timer runs on its own. There is no file order within a day and no late run\n"
           "  behind a long command: events run at their own times, several at once if they\n"
           "  meet. A run that is still going when its time comes again is not started twice.\n"
           "- Persistent= is off: a time missed while the timer was not running (the machine\n"
           "  off, no login) is not made up. Tempolet also skips what is past when it starts.\n"
           "  Add Persistent=true to a timer to run a missed time once at the next start.\n"
           "- A time that a clock change skips does not run that day: 02:30 on the night the\n"
           "  clock goes from 02:00 to 03:00 is left out, where Tempolet runs it at 03:00. A\n"
           "  time the clock shows twice runs once, the first time, as in Tempolet.\n"
           "- Times are the system's local time; a TZ set for Tempolet does not count.\n"
           "- Each command runs as `/bin/sh -c` the line Tempolet would have run (with its\n"
           "  batch file, and with the %NAME% references expanded as they were when the\n"
           "  units were written), in " +
           printableText(source.directory) +
           ",\n"
           "  with standard input from /dev/null and its output in the journal. Its\n"
           "  environment is the service manager's, not the terminal's.\n"
           "- Run tempolet-check again after a change to the event file; units of events that\n"
           "  are gone are not removed.\n";
}

int exportSystemd(const ExportSource& source, const std::vector<ExportedEvent>& events,
                  const char* given, std::FILE* out, std::FILE* err) {
    std::string trimmed = given;
    // Keeps the printed paths free of double slashes; the size test leaves "/" itself alone.
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const char* directory = trimmed.c_str();
    if (prepareDirectory(source, directory, err) != 0) {
        return -1;
    }
    std::vector<std::string> units;
    for (const ExportedEvent& event : events) {
        // Such an event would give a timer without any OnCalendar= line. Leaving it out is
        // reported on `out` and is not a failure.
        if (!event.rule.canRun) {
            std::fprintf(out, "Line %u, event %u \"%s\" not exported: it never runs\n", event.line,
                         event.number, event.event->name);
            continue;
        }
        std::string unit = unitName(source.fileName, event.number, event.event->name);
        std::string base = std::string(directory) + "/" + unit;
        if (writeReported(base + ".timer", timerUnitText(source, event), out, err) != 0 ||
            writeReported(base + ".service", serviceUnitText(source, event), out, err) != 0) {
            return -1;
        }
        // Reached only when both files are written, so the README names no unit that lacks one of
        // them.
        units.push_back(unit);
    }
    // The messages keep the directory as the caller gave it; the README gets the absolute path,
    // because its commands may be run from anywhere.
    std::string absolute = directory;
    resolveDirectory(directory, absolute);  // only the README's commands are the poorer without
    return writeReported(std::string(directory) + "/README",
                         systemdReadmeText(absolute, source, units), out, err);
}

}  // namespace tempolet
