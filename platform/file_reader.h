#pragma once
// A file read in pieces at any offset, by a reader that must neither wait for
// nor disturb the programs that write it: opened without blocking and without
// taking a lock, as a record file is read while tempolet-run appends to it.

#include <cstddef>
#include <cstdint>
#include <ctime>

struct stat;

namespace tempolet {

class FileReader {
  public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens the regular file at `path` for reading. Gives 0, or -1 with the
    // error kept (EINVAL for a file that is not a regular file).
    int open(const char* path);

    // The same for a file that tempolet-run would append to: refused as
    // ACCESS_OWN_ONLY refuses a write (shared_file.h), so that what another
    // user wrote or planted is not read as ours. openRefusedAsPlanted() then
    // tells the refusal.
    int openOwn(const char* path);

    // Its size when it was opened: what a writer adds later is not read.
    std::uint64_t size() const { return size_; }

    // When it was last written, as it was opened: for a log, about the time
    // of its last line.
    std::time_t modified() const { return modified_; }

    // Reads `size` bytes at `offset` into `buffer`, as many calls as it takes.
    // Gives the bytes read: fewer than `size` only at the end of the file or
    // when a read failed (the error kept).
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size);

  private:
    int adopt(int fd, const struct stat& status);

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::time_t modified_ = 0;
};

// Right after FileReader::open gave -1: whether there was no file to open (no
// such file, or a directory on its path that is none), rather than one that
// could not be read.
bool openFoundNoFile();

// Right after FileReader::open gave -1: why, for a person to read: "it is no
// regular file" (a FIFO, a device), or the system's reason.
const char* openFailureText();

}  // namespace tempolet
