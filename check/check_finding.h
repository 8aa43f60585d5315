#pragma once
// One finding of tempolet-check on an event file: a complaint or a warning,
// the line it is about, and the words shown below it.

#include <cstdint>
#include <string>

namespace tempolet {

struct LineReport {
    std::uint32_t line;  // the line it is about; 0 for the file as a whole
    std::string text;    // e.g. "Line 7, Unknown statement: Foo bar"
    std::string detail;  // shown indented below it: why, or how to mend it; may be empty
};

// "Line 5, Warning: WHAT" with `fix` below it; "Warning: WHAT" for the file
// as a whole when `line` is 0.
LineReport warningAt(std::uint32_t line, const std::string& what, const std::string& fix);

}  // namespace tempolet
