/*
 * Cuts a C string to fit a sized buffer.
 */
#include "support/bounded_copy.h"

#include <cstring>

namespace tempolet {

void BoundedCopy(char* destination, const char* source, std::size_t size) {
    if (size == 0) {
        return;
    }
    std::size_t length = strnlen(source, size - 1);
    // memmove allows source and destination to overlap.
    std::memmove(destination, source, length);
    destination[length] = '\0';
}

}  // namespace tempolet
