#pragma once

#include <string>

namespace tempolet {

// The record file of tempolet-run: $TEMPOLET_RUN_LOG when it is set and not
// empty; else runs.log in $XDG_STATE_HOME/tempolet (only an absolute
// XDG_STATE_HOME counts, as the XDG base directory rules say), else in
// $HOME/.local/state/tempolet. Empty when none of them is set. The names are
// matched exactly, letter case included.
std::string recordPath();

// The record file by the rule of recordPath, for the environment `variable`
// looks up (a name to its value, null when it is not set).
std::string recordPathIn(const char* (*variable)(void* context, const char* name), void* context);

// The record file that the jobs an export writes for the event file at
// `eventFile` are given: NAME.runs.log, NAME the file's name less its
// extension, in $XDG_STATE_HOME/tempolet or $HOME/.local/state/tempolet, as
// recordPath() chooses the directory. Empty when neither is set.
std::string exportRecordPath(const std::string& eventFile);

// The file's name less its last extension: "jobs" for /etc/tempolet/jobs.cfg;
// the whole name when it has none (or is nothing but one).
std::string eventFileStem(const std::string& eventFile);

// Right after the record file was refused (an open with ACCESS_OWN_ONLY, or
// makeOwnDirectories): why, in words ("it belongs to another user", "it is
// not a regular file"), or the system's reason.
std::string recordRefusalText();

}  // namespace tempolet
