#include "platform/directory.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace tempolet {

bool directoryExists(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int makeDirectory(const char* path) {
    if (::mkdir(path, 0777) == 0) {
        return 0;
    }
    // Losing a race to another creator is not a failure of ours.
    if (errno == EEXIST && directoryExists(path)) {
        return 1;
    }
    return -1;
}

int makeDirectories(const std::string& path) {
    int result = 1;
    std::string::size_type end = 0;
    while (!path.empty() && end != std::string::npos) {
        end = path.find('/', end + 1);
        const std::string directory = path.substr(0, end);
        // A prefix that ends in '/' is the root or the first of doubled slashes.
        if (directory.back() == '/' || directoryExists(directory.c_str())) {
            continue;
        }
        const int made = makeDirectory(directory.c_str());
        if (made < 0) {
            return -1;
        }
        result = made == 0 ? 0 : result;
    }
    return result;
}

int resolvePath(const char* path, std::string& resolved) {
    char* real = ::realpath(path, nullptr);
    if (real == nullptr) {
        return -1;
    }
    resolved = real;
    ::free(real);
    return 0;
}

int resolveDirectory(const char* path, std::string& resolved) {
    std::string text;
    if (resolvePath(path, text) != 0 || !directoryExists(text.c_str())) {
        return -1;
    }
    resolved = text;
    return 0;
}

}  // namespace tempolet
