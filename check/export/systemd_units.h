#pragma once
// The events of an event file as systemd timer and service units.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/export/exported_events.h"

namespace tempolet {

// The OnCalendar= values that together match exactly the dates and the time
// of `rule`: one for the day numbers, one for the weekdays in weeks 1 to 4 (or
// in every week) and one for the weekdays in the last seven days. Empty when
// the rule can never match.
std::vector<std::string> onCalendarValues(const ExportRule& rule);

// `text` as one argument of ExecStart=: in double quotes, with the characters
// that systemd would unquote, take as a specifier or variable, or refuse as
// not UTF-8 escaped, so that the program receives `text` unchanged.
std::string execArgument(const std::string& text);

// "Environment=" with NAME=VALUE, quoted and escaped as execArgument does but
// for a $ (which systemd keeps there), and its line feed, in `line`. Gives 0,
// or -1 for a value that systemd refuses in the environment: one that is not
// UTF-8, or holds a NUL.
int environmentSetting(const char* name, const std::string& value, std::string& line);

// The unit names, without their suffixes, of the events named `names`, in
// file order, of the file `fileName`: "tempolet-", the file name without its
// extension, "-" and the event's name, the texts cut to lower-case ASCII
// letters and digits with one "-" for every other run of characters; a name
// with none of them gives its own eight hex digits. The second event whose
// name gives the same unit name gets "--2", the third "--3", which no name
// gives of its own: a name stays as it is when an event of another name is
// added or removed anywhere.
std::vector<std::string> unitNames(const std::string& fileName,
                                   const std::vector<std::string_view>& names);

// The name of the README beside the units of the file `fileName`.
std::string readmeName(const std::string& fileName);

// The first line of each file written for the event file `eventFile`, which
// names it, without its line feed.
std::string ownerLine(const std::string& eventFile);

// Whether the file text `text` was written by tempolet-check for `source`,
// by its first line (also as earlier versions wrote it); and whether it was
// written by tempolet-check at all.
bool writtenFor(std::string_view text, const ExportSource& source);
bool writtenByExport(std::string_view text);

// What parts the event file of `source` and the other one that wrote `text`,
// a file at a name the export of `source` wants: "; give the event files
// names of their own ..." when their names give the same units' names,
// ", where an event ..." when only the names of two events, joined to them,
// meet.
std::string whyNamesMeet(std::string_view text, const ExportSource& source);

// A service's text without the line that gives its event's number, which
// changes when an event is inserted above it: the rest is the same for the
// same event wherever it stands in the file.
std::string serviceTextApartFromNumber(std::string_view text);

// The texts of the units of `event` and of the README beside them: no text
// depends on the event's place in the file, so an event that stays as it is
// keeps its units as they are.
std::string timerUnitText(const ExportSource& source, const ExportedEvent& event);
std::string serviceUnitText(const ExportSource& source, const ExportedEvent& event);
// `directory` is where the units are, absolute.
std::string systemdReadmeText(const std::string& directory, const ExportSource& source,
                              const std::vector<std::string>& units);

// Whether systemd takes `path` as a WorkingDirectory= value: UTF-8 without
// control characters.
bool fitsUnitValue(const std::string& path);

}  // namespace tempolet
