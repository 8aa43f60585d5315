#pragma once
// A small file in memory in which a running program keeps a few lines of its
// state, for another program of the same user to read while it runs: a
// memfd. It has no name in the file system, so nothing is left behind when
// the process ends, however it ends; it is reached only through
// /proc/PID/fd, which the system opens to the process's own user and root
// alone; and the commands the program starts do not inherit it.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tempolet {

class MemoryFile {
  public:
    MemoryFile() = default;
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Makes the file, which others see as /memfd:NAME, readable and writable
    // by its owner alone. Gives 0, 1 when it is made already, or -1 (the
    // error kept).
    int create(const char* name);
    bool isOpen() const { return fd_ >= 0; }

    // Writes `text` at `offset` in one write, so that a reader sees the part
    // before it or after it, never half of it. Gives 0, or -1.
    int writeAt(std::uint64_t offset, std::string_view text);

    // Ends the file at `size`. Gives 0, or -1.
    int truncateTo(std::uint64_t size);

  private:
    int fd_ = -1;
};

// Reads the memory file named `name` that the process `pid` holds open
// (/proc/PID/fd/N naming "/memfd:NAME (deleted)"), at most `most` bytes, into
// `content`. Neither waits nor changes anything. Gives 0, or -1 with the
// error kept: ENOENT when the process holds no such file or is gone, EACCES
// when it is another user's, EFBIG when the file holds more than `most`.
int readMemoryFileOf(pid_t pid, const char* name, std::string& content, std::size_t most);

// Right after readMemoryFileOf gave -1: whether the process holds no such
// file (or is gone), rather than one that could not be read.
bool memoryFileNotHeld();

}  // namespace tempolet
