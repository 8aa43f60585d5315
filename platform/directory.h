#pragma once
// Directory operations of the platform, for the creation of directory paths.

#include <sys/types.h>

#include <string>

namespace tempolet {

// Whether `path` names an existing directory (a symbolic link to one counts).
bool directoryExists(const char* path);

// Creates the directory `path`. Gives 0 when it was created, 1 when it already
// exists as a directory (for instance made by another process meanwhile), and
// -1 on any other failure.
int makeDirectory(const char* path);

// Creates `path`, a directory that only this user may change, and every
// missing directory above it; only '/' separates names. A missing directory
// is made only in one that lets no other user replace what it holds, nor has
// such a one above it (see PlantedRefusal::aboveOtherOwner of shared_file.h),
// so that nobody can swap it for a link meanwhile. Gives 0 when one was
// created, 1 when all of them exist already, and -1 when one cannot be made;
// after a refusal openRefusedAsPlanted() and refusedDirectoryAbove() tell why.
int makeOwnDirectories(const std::string& path);

// The absolute path of the existing directory `path`, with every symbolic link
// and "." or ".." resolved, in `resolved`. Gives 0, or -1 when it cannot be
// resolved (missing, not a directory, no access).
int resolveDirectory(const char* path, std::string& resolved);

// The absolute path of whatever exists at `path`, resolved as by
// resolveDirectory, in `resolved`. Gives 0, or -1 when it cannot be resolved.
int resolvePath(const char* path, std::string& resolved);

// The working directory of the process `pid` (this process when 0), as an
// absolute path, in `path`. Gives 0, or -1 when it cannot be told: no such
// process, another user's, or a directory removed since.
int workingDirectoryOf(pid_t pid, std::string& path);

}  // namespace tempolet
