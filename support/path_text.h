#pragma once
// Text operations on paths and on words for the shell, shared by tempolet-run
// and tempolet-check.

#include <string>

namespace tempolet {

// The directory part of `path`: "." for a bare file name, "/" for a file in
// the root.
std::string directoryOf(const std::string& path);

// `text` in single quotes for the shell, each quote in it as '\''.
std::string shellQuote(const std::string& text);

}  // namespace tempolet
