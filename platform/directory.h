#pragma once
// Directory operations of the platform, for the creation of directory paths.

namespace tempolet {

// Whether `path` names an existing directory (a symbolic link to one counts).
bool directoryExists(const char* path);

// Creates the directory `path`. Gives 0 when it was created, 1 when it already
// exists as a directory (for instance made by another process meanwhile), and
// -1 on any other failure.
int makeDirectory(const char* path);

}  // namespace tempolet
