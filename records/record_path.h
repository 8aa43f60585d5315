#pragma once

#include <string>

namespace tempolet {

// The record file of tempolet-run: $TEMPOLET_RUN_LOG when it is set and not
// empty; else runs.log in $XDG_STATE_HOME/tempolet (only an absolute
// XDG_STATE_HOME counts, as the XDG base directory rules say), else in
// $HOME/.local/state/tempolet. Empty when none of them is set. The names are
// matched exactly, letter case included.
std::string recordPath();

}  // namespace tempolet
