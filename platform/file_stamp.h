#pragma once
// What tells one version of a file from another without reading it.

#include <cstdint>
#include <ctime>

namespace tempolet {

// The file's device and inode (a file saved by renaming a new one into place
// is another), size and modification time to the nanosecond.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path`, links followed. Gives 0, or -1 (the error
// kept).
int fileStampOf(const char* path, FileStamp& stamp);

}  // namespace tempolet
