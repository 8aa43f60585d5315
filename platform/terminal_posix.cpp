/*
 * Tells a terminal by the stream's descriptor; a stream without one is none.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace tempolet {

bool isTerminal(std::FILE* stream) {
    const int fd = fileno(stream);
    return fd >= 0 && isatty(fd) == 1;
}

}  // namespace tempolet
