#pragma once
// Opens that wait for another holder to let go: tried again once a second,
// but only while access is denied (a lock held by another copy, or a plain
// access denial); any other failure, such as a missing file, ends at once,
// and so does the wait when a stop is requested (SIGINT, SIGTERM, SIGHUP).

#include <cstdio>

#include "platform/shared_file.h"

namespace tempolet {

// Opens `path` as a handle (access, sharing and permission as for
// openSharedFile), with up to `retries` further attempts one second apart.
// Gives the handle, or -1; errno is left from the last attempt.
int openSharedHandle(const char* path, int access, int sharing, int permission, int retries);

// The same for a buffered stream with a stdio mode such as "rt" or "at", and
// access flags added to the mode's as for openSharedFileStream. Gives the
// stream, or null.
std::FILE* openSharedStream(const char* path, const char* mode, int sharing, int retries,
                            int extraAccess = 0);

}  // namespace tempolet
