#pragma once
// Directory operations of the platform, for the creation of directory paths.

#include <string>

namespace tempolet {

// Whether `path` names an existing directory (a symbolic link to one counts).
bool directoryExists(const char* path);

// Creates the directory `path`. Gives 0 when it was created, 1 when it already
// exists as a directory (for instance made by another process meanwhile), and
// -1 on any other failure.
int makeDirectory(const char* path);

// The absolute path of the existing directory `path`, with every symbolic link
// and "." or ".." resolved, in `resolved`. Gives 0, or -1 when it cannot be
// resolved (missing, not a directory, no access).
int resolveDirectory(const char* path, std::string& resolved);

}  // namespace tempolet
