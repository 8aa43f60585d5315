#include "check/export/exported_events.h"

#include <cstdio>

#include "eventfile/command_line.h"
#include "platform/directory.h"
#include "platform/write_directory.h"
#include "schedule/event_list.h"
#include "support/date_stamp.h"
#include "support/path_text.h"
#include "support/utf8.h"

namespace tempolet {
namespace {

// The months of `months` that have at least one of `days`.
std::uint16_t monthsWithDays(std::uint16_t months, std::uint32_t days) {
    std::uint16_t kept = 0;
    for (int month = 1; month <= 12; ++month) {
        if (hasBit(months, month) && (days & daysOfMonth(month)) != 0) {
            kept |= static_cast<std::uint16_t>(1u << month);
        }
    }
    return kept;
}

// The days of `days` that one of `months` has.
std::uint32_t daysInMonths(std::uint32_t days, std::uint16_t months) {
    std::uint32_t existing = 0;
    for (int month = 1; month <= 12; ++month) {
        if (hasBit(months, month)) {
            existing |= daysOfMonth(month);
        }
    }
    return days & existing;
}

// Whether the `length` bytes at `index` of `text` (one byte, or a valid
// UTF-8 sequence; 0 for a byte that begins none) are shown as they are: not
// a control character, C0, C1 or bidirectional.
bool shownAsItIs(std::string_view text, std::size_t index, std::size_t length) {
    const unsigned char c = static_cast<unsigned char>(text[index]);
    if (c < 0x80) {
        return c >= 0x20 && c != 0x7F;
    }
    return length != 0 && !isControlCharacter(text.substr(index, length));
}

// `text` with each byte of `marked` behind a backslash and every byte that is
// not printable UTF-8 (shownAsItIs) as \xNN.
std::string withEscapes(std::string_view text, std::string_view marked) {
    std::string escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c >= 0x80 ? utf8SequenceLength(text, i) : 1;
        if (marked.find(static_cast<char>(c)) != std::string_view::npos) {
            escaped += '\\';
            escaped += static_cast<char>(c);
        } else if (!shownAsItIs(text, i, length)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            escaped += hex;
        } else {
            escaped += text.substr(i, length);
            i += length - 1;
        }
    }
    return escaped;
}

}  // namespace

int resolveExportSource(const char* path, ExportSource& source) {
    // The file itself, as the scheduler names it to its jobs: a link to it, or
    // another path, must not make a second set of units that run it again.
    std::string given = path;
    if (resolvePath(path, source.eventFile) == 0) {
        given = source.eventFile;
    }
    // What follows the last slash; all of it when there is none (npos + 1 is 0).
    source.fileName = given.substr(given.rfind('/') + 1);
    if (resolveDirectory(directoryOf(given).c_str(), source.directory) != 0) {
        return -1;
    }
    source.eventFile = source.directory + (source.directory == "/" ? "" : "/") + source.fileName;
    // Without it the units are private: they may hold what the file holds.
    if (permissionsOf(source.eventFile.c_str(), source.mode) != 0) {
        source.mode = 0600;
    }
    return 0;
}

std::vector<ExportedEvent> exportedEvents(const CheckedFile& file) {
    const SchedulerConfig& config = *file.config;
    std::vector<ExportedEvent> events;
    std::uint32_t number = 0;
    for (const Event* event = config.events.head(); event != nullptr; event = event->next) {
        char commandLine[COMMAND_LINE_SIZE];
        buildCommandLine(commandLine, config.batchFilePath, event->command, event->flags);
        const bool batchValue = file.batchFileExpanded && (event->flags & EVENT_VERBATIM) == 0;
        events.push_back({number + 1, file.eventLines.number(number), file.eventLines.text(number),
                          event, commandLine, exportRuleOf(*event),
                          file.eventLines.expanded(number) || batchValue});
        ++number;
    }
    return events;
}

ExportRule exportRuleOf(const Event& event) {
    ExportRule rule{};
    rule.canRun = eventCanEverMatch(event);
    rule.months = event.monthMask != 0 ? event.monthMask & EVENT_ALL_MONTHS : EVENT_ALL_MONTHS;
    rule.days = daysInMonths(event.dayMask, rule.months);
    rule.dayMonths = monthsWithDays(rule.months, rule.days);
    rule.weekdays = static_cast<std::uint8_t>((event.weekdayMask >> 1) & EXPORT_ALL_WEEKDAYS);
    // Weeks 1 to 5 together hold every date: no limit.
    const std::uint8_t weeks = event.weekMask & EVENT_ALL_WEEKS;
    rule.weeks = weeks == EVENT_ALL_WEEKS ? 0 : weeks;
    rule.hour = event.timeOfDay / 60;
    rule.minute = event.timeOfDay % 60;
    return rule;
}

std::uint32_t daysOfWeeks(std::uint8_t weeks) {
    std::uint32_t days = 0;
    for (int week = 1; week <= 4; ++week) {
        if (hasBit(weeks, week)) {
            days |= std::uint32_t{0x7F} << (7 * (week - 1) + 1);
        }
    }
    return days;
}

std::string joinRuns(std::uint32_t mask, int first, int last, const char* rangeMark,
                     RunLabel label) {
    std::string text;
    for (int value = first; value <= last; ++value) {
        if (!hasBit(mask, value)) {
            continue;
        }
        int end = value;
        while (end < last && hasBit(mask, end + 1)) {
            ++end;
        }
        text += text.empty() ? "" : ",";
        if (end - value >= 2) {
            text += label(value) + rangeMark + label(end);
            value = end;
        } else {
            text += label(value);
        }
    }
    return text;
}

std::string printableText(std::string_view text) {
    std::string printable;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t length = utf8SequenceLength(text, i);
            if (length == 0) {
                printable += '?';
            } else {
                printable += text.substr(i, length);
                i += length - 1;
            }
        } else {
            printable += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
        }
    }
    return printable;
}

std::string describedText(std::string_view text) {
    std::string described;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c >= 0x80 ? utf8SequenceLength(text, i) : 1;
        if (!shownAsItIs(text, i, length)) {
            described += '?';
            i += length == 0 ? 0 : length - 1;
        } else {
            described += text.substr(i, length);
            i += length - 1;
        }
    }
    return described;
}

std::string escapedText(std::string_view text) {
    return withEscapes(text, "\\");
}

std::string shellWord(const std::string& text) {
    return describedText(text) == text ? shellQuote(text) : "$'" + withEscapes(text, "\\'") + "'";
}

}  // namespace tempolet
