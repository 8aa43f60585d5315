#pragma once

#include <cstddef>

namespace tempolet {

// Copies at most size - 1 characters of `source` and always ends `destination`
// with a zero byte; a longer text is cut without a message. Nothing is written
// when size is 0.
void BoundedCopy(char* destination, const char* source, std::size_t size);

}  // namespace tempolet
