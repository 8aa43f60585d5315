#include "platform/descriptor_posix.h"

#include <errno.h>
#include <unistd.h>

namespace tempolet {

std::size_t writeWhole(int fd, const char* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        ssize_t count = ::write(fd, data + written, size - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    return written;
}

}  // namespace tempolet
