#include "platform/input_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "platform/descriptor_posix.h"

namespace tempolet {
namespace {

std::string temporaryDirectory() {
    const char* directory = getenv("TMPDIR");
    return directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
}

// Copies standard input to its end into `fd`; gives 0, or -1 with errno set.
int copyInput(int fd) {
    char buffer[65536];
    for (;;) {
        ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return static_cast<int>(got);
        }
        if (writeWhole(fd, buffer, static_cast<size_t>(got)) != static_cast<size_t>(got)) {
            return -1;
        }
    }
}

}  // namespace

StandardInputCopy::~StandardInputCopy() {
    if (!path_.empty()) {
        unlink(path_.c_str());
    }
}

int StandardInputCopy::make() {
    // A closed standard input is an error, not the empty file that the copy
    // would open in its place.
    if (fcntl(STDIN_FILENO, F_GETFD) == -1) {
        return -1;
    }
    std::string name = temporaryDirectory() + "/tempolet-check-XXXXXX";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    int fd = mkstemp(pattern.data());
    if (fd == -1) {
        return -1;
    }
    int copied = copyInput(fd);
    int number = errno;
    if (close(fd) != 0 && copied == 0) {
        copied = -1;
        number = errno;
    }
    if (copied != 0) {
        unlink(pattern.data());
        errno = number;
        return -1;
    }
    path_ = pattern.data();
    return 0;
}

}  // namespace tempolet
