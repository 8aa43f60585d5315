#pragma once

#include <cstddef>

namespace tempolet {

// Appends `data` to the file `path` (created 0600 when missing) while holding an
// exclusive flock(2) on it, waiting for the lock as long as another writer
// holds it, so that writers taking the same lock never mix their texts. Refuses
// a FIFO, a socket or a directory without blocking. Gives 0, or -1 with the
// error of the first failing step.
int appendLocked(const char* path, const char* data, std::size_t size);

}  // namespace tempolet
