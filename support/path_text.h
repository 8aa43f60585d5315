#pragma once
// Text operations on paths and on words for the shell, shared by tempolet-run
// and tempolet-check.

#include <string>

namespace tempolet {

// Whether `c` separates the names of a path: '/', or a backslash as paths
// written the old way have it.
constexpr bool isPathSeparator(char c) {
    return c == '/' || c == '\\';
}

// The directory part of `path`: "." for a bare file name, "/" for a file in
// the root.
std::string directoryOf(const std::string& path);

// `text` in single quotes for the shell, each quote in it as '\''.
std::string shellQuote(const std::string& text);

}  // namespace tempolet
