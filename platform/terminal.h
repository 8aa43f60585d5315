#pragma once
// Whether a stream reaches a terminal, where what it is sent is shown to a
// person, and a control byte acts on the screen.

#include <cstdio>

namespace tempolet {

// Whether `stream` is open on a terminal; false for a file, a pipe or a
// socket, and when it cannot be told.
bool isTerminal(std::FILE* stream);

}  // namespace tempolet
