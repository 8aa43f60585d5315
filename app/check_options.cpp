/*
 * Turns the command line into a CheckOptions. parseCheckOptions walks argv once and hands what
 * begins with "--" to applyOption, which tries the option names in turn through optionValue and
 * passes a found value to its reader. The readers move a text pointer forward piece by piece, and
 * a -1 from one of them travels up and ends the walk. Rules that span several options are checked
 * after the walk, because the options may come in any order.
 */
#include "app/check_options.h"

#include <cstring>

#include "support/date_stamp.h"

namespace tempolet {
namespace {

// Largest --next count: enough for years of a busy file, small enough that a
// typo cannot keep the program busy for minutes.
constexpr std::uint32_t MAX_NEXT_COUNT = 1000000;

constexpr int DEFAULT_NEXT_COUNT = 10;

// Reads exactly `width` decimal digits at `text`; advances it past them.
int readDigits(const char*& text, int width, int& value) {
    value = 0;
    for (int i = 0; i < width; ++i) {
        // The terminating zero is not a digit, so a text that is too short fails here before
        // anything past its end is read. "8:00" with width 2 fails at the colon.
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    text += width;
    return 0;
}

int expectChar(const char*& text, char c) {
    if (*text != c) {
        return -1;
    }
    ++text;
    return 0;
}

// Years before 1970 would give negative calendar times, which the due test
// compares as unsigned; years past 9999 do not fit the date format.
bool yearInRange(int year) {
    return year >= 1970 && year <= 9999;
}

// Leaves `text` just after the month, so parseLocalMoment can go on with the day while
// parseYearMonth insists on the end. The || chain keeps the reads in order, each starting where
// the last one stopped.
int readYearMonth(const char*& text, int& year, int& month) {
    if (readDigits(text, 4, year) != 0 || expectChar(text, '-') != 0 ||
        readDigits(text, 2, month) != 0) {
        return -1;
    }
    return yearInRange(year) && month >= 1 && month <= 12 ? 0 : -1;
}

int parseCount(const char* text, std::uint32_t& count) {
    // Seven characters hold 1000000, and the largest value they allow, 9999999, cannot overflow 32
    // bits. Leading zeros count too: "0000010" gives 10, one more zero is refused.
    if (*text == '\0' || std::strlen(text) > 7) {
        return -1;
    }
    std::uint32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return -1;
        }
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    if (value == 0 || value > MAX_NEXT_COUNT) {
        return -1;
    }
    count = value;
    return 0;
}

// Splits "--name=value" or "--name value"; gives the option's value or null
// when it is missing. `index` moves past a separate value.
const char* optionValue(const char* arg, const char* name, int argc, const char* const* argv,
                        int& index, bool& matched) {
    std::size_t length = std::strlen(name);
    matched = false;
    if (std::strncmp(arg, name, length) != 0) {
        return nullptr;
    }
    if (arg[length] == '=') {
        matched = true;
        return arg + length + 1;
    }
    // The name was only a prefix: "--nextx=3" has 'x' where '=' or the end must be, so `matched`
    // stays false.
    if (arg[length] != '\0') {
        return nullptr;
    }
    // Set before the bounds check, so that null with `matched` means a missing value and null
    // without it a different option.
    matched = true;
    if (index + 1 >= argc) {
        return nullptr;
    }
    // The next argument is the value even if it begins with "--": after `--next --from`,
    // parseCount gets "--from" and refuses it.
    return argv[++index];
}

struct Seen {
    bool next = false;
};

// A repeated option overwrites the earlier value, so `--next 3 --next 5` leaves 5. Flags are set
// before the value is read, so `options` may be half filled on -1.
int applyOption(const char* arg, int argc, const char* const* argv, int& index,
                CheckOptions& options, Seen& seen) {
    bool matched = false;
    const char* value = optionValue(arg, "--next", argc, argv, index, matched);
    if (matched) {
        seen.next = true;
        return value != nullptr ? parseCount(value, options.nextCount) : -1;
    }
    value = optionValue(arg, "--from", argc, argv, index, matched);
    if (matched) {
        options.hasFrom = true;
        return value != nullptr ? parseLocalMoment(value, options.from) : -1;
    }
    value = optionValue(arg, "--calendar", argc, argv, index, matched);
    if (matched) {
        options.hasCalendar = true;
        return value != nullptr ? parseYearMonth(value, options.calendarYear, options.calendarMonth)
                                : -1;
    }
    value = optionValue(arg, "--export-systemd", argc, argv, index, matched);
    if (matched) {
        // Points into argv, as eventPath does, so argv must outlive the options.
        options.exportSystemdDir = value;
        return value != nullptr && value[0] != '\0' ? 0 : -1;
    }
    if (std::strcmp(arg, "--export-crontab") == 0) {
        options.exportCrontab = true;
        return 0;
    }
    return -1;
}

// An export replaces the listing, so it takes no other option.
bool exportConflicts(const CheckOptions& options, const Seen& seen) {
    const bool systemd = options.exportSystemdDir != nullptr;
    return (systemd || options.exportCrontab) && ((systemd && options.exportCrontab) || seen.next ||
                                                  options.hasFrom || options.hasCalendar);
}

}  // namespace

int parseLocalMoment(const char* text, std::time_t& moment) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (readYearMonth(text, year, month) != 0 || expectChar(text, '-') != 0 ||
        readDigits(text, 2, day) != 0 || expectChar(text, ' ') != 0 ||
        readDigits(text, 2, hour) != 0 || expectChar(text, ':') != 0 ||
        readDigits(text, 2, minute) != 0 || *text != '\0') {
        return -1;
    }
    if (hour > 23 || minute > 59 || day < 1 || day > daysInMonth(year, month)) {
        return -1;
    }
    // The time of day goes in as seconds: 08:30 is 8 * 3600 + 30 * 60 = 30600.
    moment = instantOfWallClock(wallClockOf(year, month, day, hour * 3600 + minute * 60));
    return 0;
}

int parseYearMonth(const char* text, int& year, int& month) {
    if (readYearMonth(text, year, month) != 0 || *text != '\0') {
        return -1;
    }
    return 0;
}

int parseCheckOptions(int argc, const char* const* argv, CheckOptions& options) {
    options = CheckOptions{};
    Seen seen;
    for (int index = 1; index < argc; ++index) {
        const char* arg = argv[index];
        if (std::strncmp(arg, "--", 2) == 0) {
            if (applyOption(arg, argc, argv, index, options, seen) != 0) {
                return -1;
            }
        } else if (options.eventPath == nullptr && arg[0] != '\0') {
            options.eventPath = arg;
        } else {
            return -1;
        }
    }
    if (options.eventPath == nullptr || exportConflicts(options, seen)) {
        return -1;
    }
    // Without either option the count stays 0, which leaves out the list of runs.
    if (options.hasFrom && !seen.next) {
        options.nextCount = DEFAULT_NEXT_COUNT;
    }
    return 0;
}

// The limit 1000000, the default 10 and the exit statuses are written out here, so a change to
// MAX_NEXT_COUNT, DEFAULT_NEXT_COUNT or the CHECK_ constants must be repeated in this text.
const char* checkUsageText() {
    return "Usage: tempolet-check EVENTFILE [--next N] [--from 'YYYY-MM-DD HH:MM'] "
           "[--calendar YYYY-MM]\n"
           "       tempolet-check EVENTFILE --export-systemd DIR | --export-crontab\n"
           "\n"
           "Reads EVENTFILE as tempolet does and reports its bad lines and the events\n"
           "that can never run, then lists the events.\n"
           "  --next N           show the next N runs (1 to 1000000; 10 with --from alone)\n"
           "  --from MOMENT      simulate a start at MOMENT, local time (default: now)\n"
           "  --calendar YYYY-MM show the days of that month on which events run\n"
           "  --export-systemd DIR  write a systemd timer and service per event into DIR\n"
           "  --export-crontab   print the events as crontab lines\n"
           "Exit status: 0 clean, 1 lines reported, 2 file cannot be opened, 64 usage,\n"
           "73 export cannot be written.\n";
}

}  // namespace tempolet
