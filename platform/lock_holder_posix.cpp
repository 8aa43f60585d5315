#include "platform/lock_holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace tempolet {
namespace {

// One line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 08:01:393231 0 EOF";
// a process that waits for the lock has "->" after the number, and is no
// holder. Gives 1 with the holder's pid when the line is a lock on the file of
// device `dev` and inode `ino`.
int holderOnLine(const char* line, dev_t dev, ino_t ino, pid_t& pid, const char* wanted) {
    char type[16] = {}, mode[16] = {}, access[16] = {};
    long holder = 0;
    unsigned major = 0, minor = 0;
    std::uintmax_t inode = 0;
    const char* afterNumber = std::strchr(line, ':');
    if (afterNumber == nullptr || std::strncmp(afterNumber, ": ->", 4) == 0) {
        return 0;
    }
    if (std::sscanf(afterNumber + 1, "%15s %15s %15s %ld %x:%x:%" SCNuMAX, type, mode, access,
                    &holder, &major, &minor, &inode) != 7) {
        return 0;
    }
    if (makedev(major, minor) != dev || inode != static_cast<std::uintmax_t>(ino) ||
        (wanted != nullptr && std::strcmp(type, wanted) != 0)) {
        return 0;
    }
    pid = holder > 0 ? static_cast<pid_t>(holder) : 0;
    return 1;
}

// The first lock of type `wanted` (any when null) on the file at `path`.
int findLock(const char* path, pid_t& pid, const char* wanted) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        return 0;
    }
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) {
        return -1;
    }
    char line[256];
    int found = 0;
    while (found == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
        found = holderOnLine(line, status.st_dev, status.st_ino, pid, wanted);
    }
    std::fclose(locks);
    return found;
}

}  // namespace

int lockHolder(const char* path, pid_t& pid) {
    return findLock(path, pid, nullptr);
}

int fileMarkHolder(const char* path) {
    pid_t ignored = 0;
    return findLock(path, ignored, "OFDLCK");
}

int processStartTime(pid_t pid, std::time_t& started) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
    std::FILE* stat = std::fopen(path, "re");
    if (stat == nullptr) {
        return -1;
    }
    char text[1024] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    // The name in parentheses may hold blanks and parentheses: the fields
    // count from the last ')'. The start is field 22, in clock ticks after boot.
    const char* fields = std::strrchr(text, ')');
    unsigned long long ticks = 0;
    if (length == 0 || fields == nullptr ||
        std::sscanf(fields + 1,
                    " %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s "
                    "%*s %llu",
                    &ticks) != 1) {
        return -1;
    }
    std::FILE* system = std::fopen("/proc/stat", "re");
    if (system == nullptr) {
        return -1;
    }
    long long boot = -1;
    char line[512];
    while (boot < 0 && std::fgets(line, sizeof line, system) != nullptr) {
        std::sscanf(line, "btime %lld", &boot);
    }
    std::fclose(system);
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (boot < 0 || perSecond <= 0) {
        return -1;
    }
    started = static_cast<std::time_t>(boot + static_cast<long long>(ticks) / perSecond);
    return 0;
}

}  // namespace tempolet
