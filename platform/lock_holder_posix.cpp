#include "platform/lock_holder.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/shared_file.h"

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

// The effective user of the process at `process` (/proc/PID), as its status
// tells it: the owner of /proc/PID may be another. Gives false when it cannot
// be read (the process has ended).
bool processUser(const std::string& process, uid_t& user) {
    std::FILE* status = std::fopen((process + "/status").c_str(), "re");
    if (status == nullptr) {
        return false;
    }
    char line[256];
    unsigned long real = 0, effective = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
        found = std::sscanf(line, "Uid: %lu %lu", &real, &effective) == 2;
    }
    std::fclose(status);
    user = static_cast<uid_t>(effective);
    return found;
}

// Whether the lock is held by a process of `owner`; one that the system
// does not name counts as the owner's, since it cannot be told apart.
bool heldBy(pid_t holder, uid_t owner) {
    uid_t user = 0;
    return holder <= 0 || (processUser("/proc/" + std::to_string(holder), user) && user == owner);
}

// The system writes its list a page at a time, each page from the place in
// the list where the last one ended: when others drop locks meanwhile, the
// rest moves up and a lock held all along can be passed over, under churn
// more often than not. So a lock not found is looked for again, until two
// readings running show the list alike (it held still: what it lacks, nobody
// holds) or many have passed it over.
constexpr int kListReadings = 64;

// One reading of the system's list, whole; false when it cannot be read.
bool readLockList(std::string& list) {
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) {
        return false;
    }
    list.clear();
    char piece[4096];
    std::size_t count = 0;
    while ((count = std::fread(piece, 1, sizeof piece, locks)) > 0) {
        list.append(piece, count);
    }
    std::fclose(locks);
    return true;
}

// The first lock of type `wanted` (any when null) on the file of `status`
// whose holder is a process of `owner` (anyone's when `owner` is -1), in one
// reading of the system's list.
int findLockIn(const std::string& list, const struct stat& status, pid_t& pid, const char* wanted,
               uid_t owner) {
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t feed = list.find('\n', at);
        const std::size_t end = feed == std::string::npos ? list.size() : feed;
        if (holderOnLine(list.substr(at, end - at).c_str(), status.st_dev, status.st_ino, pid,
                         wanted) == 1 &&
            (owner == static_cast<uid_t>(-1) || heldBy(pid, owner))) {
            return 1;
        }
        at = end + 1;
    }
    return 0;
}

// findLockIn, read again while nothing is found.
int findLock(const struct stat& status, pid_t& pid, const char* wanted, uid_t owner) {
    std::string before;
    std::string list;
    for (int reading = 0; reading < kListReadings; ++reading) {
        if (!readLockList(list)) {
            return -1;
        }
        if (findLockIn(list, status, pid, wanted, owner) == 1) {
            return 1;
        }
        if (reading > 0 && list == before) {
            break;
        }
        before.swap(list);
    }
    return 0;
}

// What the open file `fd` of the process at `process` (/proc/PID) holds, by
// its "lock:" lines in /proc/PID/fdinfo/FD: the mark (an open file's lock on the file of `dev` and
// `ino`) and an exclusive flock.
struct OpenFileLocks {
    bool mark = false;
    bool exclusiveFlock = false;
    bool flockOnFile = false;  // a flock of any kind on the file of `dev` and `ino`
};

OpenFileLocks locksOfOpenFile(const std::string& process, const char* fd, dev_t dev, ino_t ino) {
    OpenFileLocks locks;
    std::FILE* info = std::fopen((process + "/fdinfo/" + fd).c_str(), "re");
    if (info == nullptr) {
        return locks;
    }
    char line[256];
    while (std::fgets(line, sizeof line, info) != nullptr) {
        if (std::strncmp(line, "lock:", 5) != 0) {
            continue;
        }
        pid_t ignored = 0;
        if (holderOnLine(line + 5, dev, ino, ignored, "OFDLCK") == 1) {
            locks.mark = true;
        }
        if (holderOnLine(line + 5, dev, ino, ignored, "FLOCK") == 1) {
            locks.flockOnFile = true;
        }
        char type[16] = {}, mode[16] = {}, access[16] = {};
        const char* afterNumber = std::strchr(line + 5, ':');
        if (afterNumber != nullptr && std::strncmp(afterNumber, ": ->", 4) != 0 &&
            std::sscanf(afterNumber + 1, "%15s %15s %15s", type, mode, access) == 3 &&
            std::strcmp(type, "FLOCK") == 0 && std::strcmp(access, "WRITE") == 0) {
            locks.exclusiveFlock = true;
        }
    }
    std::fclose(info);
    return locks;
}

bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// The file that the open file `fd` of the process was opened on, as the
// system names it now; empty when it cannot be read. A file deleted since,
// as a busy flag may be while its holder runs, keeps its last name.
std::string openFilePath(const std::string& process, const char* fd) {
    char target[4096];
    const ssize_t length = readlink((process + "/fd/" + fd).c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
        return std::string();
    }
    std::string path(target, static_cast<std::size_t>(length));
    constexpr char kDeleted[] = " (deleted)";
    if (endsWith(path, kDeleted)) {
        path.resize(path.size() - (sizeof kDeleted - 1));
    }
    return path;
}

// Whether the process at `process` (/proc/PID) holds the mark on the file of
// `dev` and `ino` and an exclusive flock on a file named with `flagSuffix`.
bool holdsMarkAndFlag(const std::string& process, dev_t dev, ino_t ino, const char* flagSuffix) {
    DIR* fds = opendir((process + "/fdinfo").c_str());
    if (fds == nullptr) {
        return false;
    }
    bool mark = false;
    bool flag = false;
    while (!(mark && flag)) {
        const dirent* entry = readdir(fds);
        if (entry == nullptr) {
            break;
        }
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        const OpenFileLocks locks = locksOfOpenFile(process, entry->d_name, dev, ino);
        mark = mark || locks.mark;
        flag = flag ||
               (locks.exclusiveFlock && endsWith(openFilePath(process, entry->d_name), flagSuffix));
    }
    closedir(fds);
    return mark && flag;
}

// Whether any open of the file at `path` holds its mark: 1, 0, or -1 when the
// file cannot be asked. Asked of the file itself, since the system's list of
// locks is read in pieces, and a lock that stays is missed in it when locks
// before it go between two pieces.
int markedAtAll(const char* path) {
    const int handle =
        openSharedFile(path, ACCESS_READ_ONLY | ACCESS_REGULAR_ONLY, SHARE_DENY_NONE, 0);
    if (handle == -1) {
        return -1;
    }
    const int marked = fileMarkedElsewhere(handle);
    closeHandle(handle);
    return marked;
}

// Whether one of the open files of the process at `process` (/proc/PID) is
// the file of `status` and holds a flock on it. The status of each open file
// comes first, so that only those of that file are read for their locks.
bool holdsFlockOn(const std::string& process, const struct stat& status) {
    DIR* fds = opendir((process + "/fd").c_str());
    if (fds == nullptr) {
        return false;
    }
    bool held = false;
    while (!held) {
        const dirent* entry = readdir(fds);
        if (entry == nullptr) {
            break;
        }
        struct stat open {};
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9' ||
            stat((process + "/fd/" + entry->d_name).c_str(), &open) != 0 ||
            open.st_dev != status.st_dev || open.st_ino != status.st_ino) {
            continue;
        }
        held = locksOfOpenFile(process, entry->d_name, status.st_dev, status.st_ino).flockOnFile;
    }
    closedir(fds);
    return held;
}

// Whether the open files of the processes of `user` may be looked at: ours,
// or anyone's for root.
bool mayLookAtProcessesOf(uid_t user) {
    return geteuid() == user || geteuid() == 0;
}

// The first process of `user`, other than this one, of which `holds` (given
// its /proc/PID) is true. Gives 1 with its id in `pid`, 0 when there is
// none, -1 when the processes cannot be looked at.
template <typename Holds>
int firstProcessOf(uid_t user, pid_t& pid, Holds holds) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return -1;
    }
    const pid_t self = getpid();
    int found = 0;
    while (found == 0) {
        const dirent* entry = readdir(processes);
        if (entry == nullptr) {
            break;
        }
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (number <= 0 || *end != '\0' || number == self) {
            continue;
        }
        const std::string process = std::string("/proc/") + entry->d_name;
        uid_t owner = 0;
        if (processUser(process, owner) && owner == user && holds(process)) {
            pid = static_cast<pid_t>(number);
            found = 1;
        }
    }
    closedir(processes);
    return found;
}

// A process of the file's owner, other than this one, that holds a flock on
// the file of `status`, by the open files of each (firstProcessOf).
int ownerProcessWithFlock(const struct stat& status, pid_t& pid) {
    return firstProcessOf(status.st_uid, pid, [&](const std::string& process) {
        return holdsFlockOn(process, status);
    });
}

// Whose flocks the system's list shows on the file of `status`, in one
// reading, this process's aside: a process of the file's owner (or one the list does not name),
// with its id, and a process of another user. The list is read while locks
// come and go, so a lock may be missed: one seen is sure, none seen is not.
struct FlockHolders {
    bool owner = false;
    pid_t ownerPid = 0;
    bool others = false;
};

int listedFlockHolders(const struct stat& status, FlockHolders& holders) {
    holders = {};
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) {
        return -1;
    }
    char line[256];
    while (std::fgets(line, sizeof line, locks) != nullptr) {
        pid_t holder = 0;
        if (holderOnLine(line, status.st_dev, status.st_ino, holder, "FLOCK") == 1 &&
            holder != getpid()) {
            const bool owners = heldBy(holder, status.st_uid);
            if (owners && !holders.owner) {
                holders.ownerPid = holder;
            }
            holders.owner = holders.owner || owners;
            holders.others = holders.others || !owners;
        }
    }
    std::fclose(locks);
    return 0;
}

}  // namespace

int markHolderWithFlag(const char* path, const char* flagSuffix, pid_t& pid, bool marked) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        return 0;
    }
    // Whether the file has such a lock at all tells at once whether the
    // processes need to be looked through; the system's list only answers
    // for a file that cannot be opened.
    pid_t unnamed = 0;
    const int markedHere = marked ? 1 : markedAtAll(path);
    if (markedHere == 0 ||
        (markedHere < 0 && findLock(status, unnamed, "OFDLCK", static_cast<uid_t>(-1)) == 0)) {
        return 0;
    }
    return firstProcessOf(geteuid(), pid, [&](const std::string& process) {
        return holdsMarkAndFlag(process, status.st_dev, status.st_ino, flagSuffix);
    });
}

int ownersLockHolder(const char* path, pid_t& pid) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        return 0;
    }
    const int listed = findLock(status, pid, "FLOCK", status.st_uid);
    // The list may pass a lock over while others come and go; the owner's
    // processes, when they are ours to look at, tell for sure.
    if (listed == 1 || !mayLookAtProcessesOf(status.st_uid)) {
        return listed;
    }
    return ownerProcessWithFlock(status, pid);
}

int ownersFlockOn(int handle, pid_t& pid) {
    struct stat status {};
    if (fstat(handle, &status) != 0) {
        return -1;
    }
    FlockHolders holders;
    const int listed = listedFlockHolders(status, holders);
    if (listed == 0 && holders.owner) {
        pid = holders.ownerPid;
        return 1;
    }
    if (!mayLookAtProcessesOf(status.st_uid)) {
        // Only the list can tell: another user's lock seen, and none of the owner's.
        return listed == 0 && holders.others ? 0 : -1;
    }
    return ownerProcessWithFlock(status, pid);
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

namespace {

// "/proc/PID" in `path` (64 bytes) when the process is this user's (any, for
// root): the system shows another user's environment and directory to root
// alone, and a stranger's are none that our records follow. Gives 0, or -1
// (EPERM for another user's).
int ownProcessPath(pid_t pid, char* path) {
    std::snprintf(path, 64, "/proc/%ld", static_cast<long>(pid));
    struct stat status {};
    if (stat(path, &status) != 0) {
        return -1;
    }
    if (geteuid() != 0 && status.st_uid != geteuid()) {
        errno = EPERM;
        return -1;
    }
    return 0;
}

}  // namespace

int processEnvironment(pid_t pid, std::vector<std::string>& variables) {
    variables.clear();
    char path[64];
    if (ownProcessPath(pid, path) != 0) {
        return -1;
    }
    std::strcat(path, "/environ");
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) {
        return -1;
    }
    // An environment fits in the argument space of an exec.
    constexpr std::size_t kLongest = 4u << 20;
    std::string text;
    char piece[65536];
    std::size_t got;
    while (text.size() < kLongest && (got = std::fread(piece, 1, sizeof piece, file)) > 0) {
        text.append(piece, got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    for (std::size_t at = 0; !failed && at < text.size();) {
        const std::size_t end = text.find('\0', at);
        variables.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return failed ? -1 : 0;
}

int processDirectory(pid_t pid, std::string& directory) {
    char path[64];
    if (ownProcessPath(pid, path) != 0) {
        return -1;
    }
    std::strcat(path, "/cwd");
    char link[PATH_MAX];
    const ssize_t length = readlink(path, link, sizeof link);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link || link[0] != '/') {
        errno = length < 0 ? errno : ENOENT;
        return -1;
    }
    directory.assign(link, static_cast<std::size_t>(length));
    return 0;
}

}  // namespace tempolet
