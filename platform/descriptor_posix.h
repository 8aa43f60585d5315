#pragma once
// Steps on file descriptors that several POSIX sources of platform/ take.
// Only for those sources.

#include <cstddef>

namespace tempolet {

// Writes `data` to `fd`, again after a signal or a partial write. Gives the
// bytes written: `size`, or fewer when a write failed (errno set) or wrote
// nothing.
std::size_t writeWhole(int fd, const char* data, std::size_t size);

}  // namespace tempolet
