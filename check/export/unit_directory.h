#pragma once
// The systemd export kept in step with its event file: a directory of units
// that an export changes only where the event file did.

#include <cstdio>
#include <vector>

#include "check/export/exported_events.h"

namespace tempolet {

// Writes a timer and a service for each event that can run into `directory`
// (made when it is missing), and a README beside them. A file whose text and
// mode are already right is not touched; a file of this event file that the
// export no longer wants is removed; a file in the way that is not this event
// file's, or a directory that another user may change or put another in the
// place of, is refused before anything is written. A unit gets the event
// file's mode less write for others, or 0600 when it holds a %NAME% value (and
// then so does the README). Lists on `out` each file written, removed or
// given its mode and each event left out, then how many events' units were
// added, changed, removed or kept and the systemctl commands that make the
// service manager follow.
// Gives 0, or -1 after saying on `err` what could not be done.
int exportSystemd(const ExportSource& source, const std::vector<ExportedEvent>& events,
                  const char* directory, std::FILE* out, std::FILE* err);

}  // namespace tempolet
