#pragma once
// The stamp of a file the POSIX sources of platform/ have already looked at.

#include <sys/stat.h>

#include "platform/file_stamp.h"

namespace tempolet {

FileStamp stampFrom(const struct stat& status);

}  // namespace tempolet
