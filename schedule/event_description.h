#pragma once
// The one-line description of an event: name, rule, time, command and flags
// in fixed columns.

#include <cstddef>

#include "schedule/event.h"

namespace tempolet {

// Writes the description line of `event` into `line` (NUL-terminated, cut to
// size - 1 characters; 296 bytes always suffice). Gives its length.
std::size_t formatEventDescription(const Event& event, char* line, std::size_t size);

}  // namespace tempolet
