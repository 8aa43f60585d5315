#pragma once

#include <string>

namespace tempolet {

// Looks up an environment variable by its exact name; null when it is not set.
using EnvironmentLookup = const char* (*)(const char* name);

// The record file of tempolet-run: $TEMPOLET_RUN_LOG when it is set and not
// empty; else runs.log in $XDG_STATE_HOME/tempolet (only an absolute
// XDG_STATE_HOME counts, as the XDG base directory rules say), else in
// $HOME/.local/state/tempolet. Empty when none of them is set.
std::string recordPath(EnvironmentLookup lookup);

}  // namespace tempolet
