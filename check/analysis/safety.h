#pragma once
// The warnings of tempolet-check on what another user could use: control
// characters that a terminal would act on, an event file that others may
// change, and the files the scheduler would refuse as another user's.

#include <cstdint>
#include <string>
#include <vector>

#include "check/check_finding.h"
#include "check/check_source.h"
#include "platform/file_access.h"

namespace tempolet {

// The name or the command of an event line that holds control characters
// (shown escaped, as the scheduler shows them), for LineWarnings::visit.
void warnOnControls(std::uint32_t line, const EventFields& fields,
                    std::vector<LineReport>& warnings);

// The event file, or its directory, that a user other than this one may
// change, or a directory above that lets one move it away; an event file
// that is its own busy flag; a LogFile or BatchFile path longer than the
// scheduler keeps. `eventPath` is the event file as given; null for
// standard input.
std::vector<LineReport> safetyWarnings(const CheckedFile& file, const char* eventPath);

// Why the scheduler would not write the file at `path`, opened as `access`
// says (ACCESS_REFUSE_PLANTED, ACCESS_OWN_ONLY, ACCESS_KEEP_PRIVATE), as
// another user's: "is a symbolic link in a directory that other users may
// write"; empty when it would. `what` names the file ("LogFile '/tmp/x.log'").
std::string whyRefusedAsPlanted(const std::string& path, int access, const std::string& what);

// Who besides us may write a file, in words: "an ACL lets user 'ann' write
// it", "everyone may write it"; for a writer of any kind but none.
std::string otherWriterText(const OtherWriter& writer);

}  // namespace tempolet
