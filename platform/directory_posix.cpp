#include "platform/directory.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/planted_posix.h"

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

namespace {

std::string withoutEndSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Splits off the names of `path` that are missing, last first, and leaves in
// `path` the directory that exists.
std::vector<std::string> missingNames(std::string& path) {
    std::vector<std::string> names;
    path = withoutEndSlashes(path);
    while (!directoryExists(path.c_str())) {
        const std::size_t slash = path.find_last_of('/');
        names.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
        path = slash == std::string::npos ? "." : withoutEndSlashes(path.substr(0, slash + 1));
    }
    return names;
}

// Refuses the directory `fd` (with `status`, found at `given`) as a place
// for a new directory when it, or one above it, lets another user replace
// what it holds. Gives 0 when it is fine, -1 otherwise.
int checkHolder(int fd, const struct stat& status, const char* given) {
    DirectoryAbove above;
    if (letsOthersReplace(fd, status)) {
        above.kind =
            trustedOwner(status.st_uid) ? DirectoryAbove::othersWrite : DirectoryAbove::otherOwner;
        above.path = pathOfDirectory(fd, given);
    } else if (directoryAbove(fd, status, pathOfDirectory(fd, given), above) != 0) {
        return -1;
    }
    if (above.kind != DirectoryAbove::none) {
        refuseForAbove(above);
        return -1;
    }
    return 0;
}

// Makes `names` (the first one last) in `fd`, each in the one before; each
// holder is checked before a directory is made in it. Closes `fd`.
int makeIn(int fd, std::vector<std::string> names, const std::string& given) {
    struct stat status {};
    int result = fstat(fd, &status) == 0 ? checkHolder(fd, status, given.c_str()) : -1;
    while (result == 0 && !names.empty()) {
        const std::string name = names.back();
        names.pop_back();
        if (mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
            result = -1;
            break;
        }
        const int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int number = errno;
        close(fd);
        fd = next;
        errno = number;
        if (fd < 0 || fstat(fd, &status) != 0) {
            result = -1;
        } else if (!names.empty() && letsOthersReplace(fd, status)) {
            result = checkHolder(fd, status, given.c_str());
        }
    }
    const int number = errno;
    if (fd >= 0) {
        close(fd);
    }
    errno = number;
    return result;
}

}  // namespace

int makeOwnDirectories(const std::string& path) {
    forgetRefusal();
    if (path.empty()) {
        return 1;
    }
    std::string existing = path;
    std::vector<std::string> names = missingNames(existing);
    if (names.empty()) {
        return 1;
    }
    const int fd = ::open(existing.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    return makeIn(fd, std::move(names), existing);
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

int workingDirectoryOf(pid_t pid, std::string& path) {
    if (pid == 0) {
        char* here = ::getcwd(nullptr, 0);
        if (here == nullptr) {
            return -1;
        }
        path = here;
        ::free(here);
        return 0;
    }
    const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    std::vector<char> target(4096);
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        return -1;
    }
    const std::string found(target.data(), static_cast<std::size_t>(length));
    // A directory removed since: its name no longer leads to it.
    if (found[0] != '/' || found.ends_with(" (deleted)")) {
        errno = ENOENT;
        return -1;
    }
    path = found;
    return 0;
}

}  // namespace tempolet
