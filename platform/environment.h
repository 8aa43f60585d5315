#pragma once

namespace tempolet {

// The value of an environment variable: the exact name first, else the first
// variable whose name equals it without regard to ASCII letter case. Null
// when there is none.
const char* lookupEnvironment(const char* name);

}  // namespace tempolet
