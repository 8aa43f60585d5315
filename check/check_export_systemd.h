#pragma once
// The events of an event file as systemd timer and service units.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "check/check_export_events.h"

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

// The unit name, without its suffix, of event `number` named `name` in the
// file `fileName`: "tempolet-", the file name without its extension, the
// number and the name, the texts cut to lower-case ASCII letters and digits
// with one "-" for every other run of characters. The number keeps the names
// of one file distinct.
std::string unitName(const std::string& fileName, std::uint32_t number, const char* name);

// The texts of the units of `event` and of the README beside them.
std::string timerUnitText(const ExportSource& source, const ExportedEvent& event);
std::string serviceUnitText(const ExportSource& source, const ExportedEvent& event);
// `directory` is where the units are, absolute.
std::string systemdReadmeText(const std::string& directory, const ExportSource& source,
                              const std::vector<std::string>& units);

// Writes a timer and a service for each event that can run into `directory`
// (made when it is missing; files of the same names are replaced whole), and
// a README; lists each file written, and each event left out, on `out`. Gives
// 0, or -1 after saying on `err` what could not be written.
int exportSystemd(const ExportSource& source, const std::vector<ExportedEvent>& events,
                  const char* directory, std::FILE* out, std::FILE* err);

}  // namespace tempolet
