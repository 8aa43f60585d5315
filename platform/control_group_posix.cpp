/*
 * Finds a process's place among systemd's control groups by reading /proc/PID/cgroup line by line
 * and stopping at the first line that fits; on failure the caller's string stays as it was.
 */
#include "platform/control_group.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace tempolet {

int controlGroupOf(pid_t pid, std::string& path) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%ld/cgroup", static_cast<long>(pid));
    std::FILE* groups = std::fopen(name, "re");
    if (groups == nullptr) {
        return -1;
    }
    // "ID:CONTROLLERS:PATH" a line; systemd's is the one without controllers
    // (the unified hierarchy) or the one named for it.
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, groups) != nullptr) {
        const char* first = std::strchr(line, ':');
        const char* second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
        if (second == nullptr || second[1] != '/') {
            continue;
        }
        // Only the first two colons split the line, so a colon within the path survives:
        // "0::/a.slice/b.service" gives empty controllers and the path "/a.slice/b.service".
        const std::string controllers(first + 1, second);
        if (std::strncmp(line, "0:", 2) == 0 ? controllers.empty()
                                             : controllers == "name=systemd") {
            path.assign(second + 1, std::strcspn(second + 1, "\n"));
            found = true;
        }
    }
    std::fclose(groups);
    if (!found) {
        // Set after fclose, which may change errno itself.
        errno = ENOENT;
        return -1;
    }
    return 0;
}

unsigned long currentUserId() {
    return static_cast<unsigned long>(geteuid());
}

}  // namespace tempolet
