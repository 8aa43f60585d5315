#pragma once
// What the exports of tempolet-check to other schedulers share: the events
// with their place in the file and the line the scheduler would run for them,
// and each event's calendar reduced to the dates it can really match.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_finding.h"
#include "check/check_source.h"
#include "schedule/event.h"
#include "support/path_text.h"

namespace tempolet {

// The event file as the exported jobs see it: the file itself, links resolved.
struct ExportSource {
    std::string eventFile;  // absolute path
    std::string directory;  // absolute, links resolved: the jobs' working directory
    std::string fileName;   // the event file's last path component
    unsigned mode = 0600;   // the event file's permission bits
};

// Fills `source` for the event file at `path`, a link to it followed; a path
// that names nothing (any more) keeps its last component. Gives 0, or -1 when
// its directory cannot be resolved.
int resolveExportSource(const char* path, ExportSource& source);

// An event's calendar with what can never happen taken out.
struct ExportRule {
    bool canRun;              // some date matches
    std::uint32_t days;       // bit n: day n, only days that a month of dayMonths has
    std::uint16_t dayMonths;  // bit n: month n that has one of `days`; 0 without days
    std::uint8_t weekdays;    // bit w: weekday w, Sunday = 0
    std::uint8_t weeks;       // bit n: week n (1..5) limiting the weekdays; 0: no limit
    std::uint16_t months;     // bit n: month n of the weekday rule; all when none named
    int hour;
    int minute;
};

// One event as another scheduler must be told it.
struct ExportedEvent {
    std::uint32_t number;       // in the listing, from 1
    std::uint32_t line;         // its line in the event file
    std::string_view lineText;  // that line as the reader delivered it, in the checked file
    const Event* event;         // in the configuration the list was made from
    std::string commandLine;    // what the scheduler would hand to the shell
    ExportRule rule;            // exportRuleOf(*event)
    bool holdsValue;            // a %NAME% value is in its line or in its command line
};

// The name that begins every message of an export on standard error.
inline constexpr const char* EXPORT_PROGRAM = "tempolet-check";

// Every weekday of ExportRule::weekdays, which counts from bit 0.
inline constexpr std::uint8_t EXPORT_ALL_WEEKDAYS = EVENT_ALL_WEEKDAYS >> 1;

ExportRule exportRuleOf(const Event& event);

// The events of `file`, each with its line, in file order; valid while `file` is.
std::vector<ExportedEvent> exportedEvents(const CheckedFile& file);

// The days (bit n: day n) of the weeks 1 to 4 in `weeks`: 1..7, 8..14, ...
std::uint32_t daysOfWeeks(std::uint8_t weeks);

// Writes a value of joinRuns.
using RunLabel = std::string (*)(int value);

// The values from `first` to `last` whose bit is set in `mask`, written by
// `label` and joined with ","; a run of three or more neighbours is written as
// its first and last joined by `rangeMark`. Empty when none is set.
std::string joinRuns(std::uint32_t mask, int first, int last, const char* rangeMark,
                     RunLabel label);

// `text` with every byte that is not printable UTF-8 (control characters,
// broken sequences) as "?", for descriptions.
std::string printableText(std::string_view text);

// `text` as a description that a terminal shows (systemctl status): as
// printableText, and a C1 or bidirectional control (isControlCharacter) as
// one "?" too, so that it cannot turn the rest of a line around.
std::string describedText(std::string_view text);

// `text` for the files of an export, every byte kept apart: printable UTF-8
// as it is, a backslash as "\\", every other byte, and each byte of a C1 or
// bidirectional control, as "\xNN" (ESC "\x1b", RLO "\xe2\x80\xae"). Two
// texts never give the same escaped text, and none ends in a single
// backslash, which would join the next line of a unit file to it. (What
// reaches a terminal is escaped by escapeControls, as everywhere else.)
std::string escapedText(std::string_view text);

// `text` as one word of a command that a person pastes into a shell: in
// single quotes, or, when it holds what is not printable UTF-8 or a C1 or
// bidirectional control, as $'...' with such bytes as \xNN (bash, zsh and
// ksh read it).
std::string shellWord(const std::string& text);

}  // namespace tempolet
