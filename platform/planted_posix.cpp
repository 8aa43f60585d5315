#include "platform/planted_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include "platform/descriptor_posix.h"

namespace tempolet {
namespace {

PlantedRefusal lastRefusal = PlantedRefusal::none;
std::string lastAbove;
// No path has more directories above its end than this.
constexpr int kDepthLimit = PATH_MAX / 2;

uid_t ourUser() {
    static const uid_t user = geteuid();
    return user;
}

// Whether a user other than `user` has `group` as its primary group. A
// member by primary group is not listed in the group's entry, so only a walk
// of the whole user database finds it.
bool otherUserHasPrimaryGroup(uid_t user, gid_t group) {
    char buffer[16384];
    struct passwd entry {};
    struct passwd* found = nullptr;
    bool shared = false;
    setpwent();
    while (!shared && getpwent_r(&entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        shared = entry.pw_gid == group && entry.pw_uid != user;
    }
    endpwent();
    return shared;
}

// The group that is ours alone (see othersMayWrite), or -1 for none: looked
// up once per process, since the walk of the user database is long.
gid_t lookUpPrivateGroup() {
    char buffer[16384];
    struct passwd user {};
    struct passwd* found = nullptr;
    if (getpwuid_r(ourUser(), &user, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
        return static_cast<gid_t>(-1);
    }
    char groupBuffer[16384];
    struct group entry {};
    struct group* named = nullptr;
    if (getgrgid_r(user.pw_gid, &entry, groupBuffer, sizeof groupBuffer, &named) != 0 ||
        named == nullptr) {
        return static_cast<gid_t>(-1);
    }
    const bool noMembers = entry.gr_mem == nullptr || entry.gr_mem[0] == nullptr;
    if (!noMembers || strcmp(entry.gr_name, user.pw_name) != 0 ||
        otherUserHasPrimaryGroup(ourUser(), user.pw_gid)) {
        return static_cast<gid_t>(-1);
    }
    return user.pw_gid;
}

bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// `path` less its last name; "/" stays "/".
std::string parentPath(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return path + "/..";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

PlantedRefusal refuse(PlantedRefusal refusal) {
    lastRefusal = refusal;
    errno = refusal == PlantedRefusal::symbolicLink ? ELOOP : EPERM;
    return refusal;
}

// Splits `path` at its last '/': the directory into `directory` (a buffer
// of PATH_MAX bytes), and gives the name after it. Null when the directory
// does not fit.
const char* splitPath(const char* path, char* directory) {
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        strcpy(directory, ".");
        return path;
    }
    std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (length >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    memcpy(directory, path, length);
    directory[length] = '\0';
    return slash + 1;
}

// Closes `fd` when the file it holds counts as planted; gives -1 then.
int keepUnlessPlanted(int fd, const struct stat& directory, const struct stat& file, int access) {
    if (plantedRefusalOf(directory, file, access) == PlantedRefusal::none) {
        return fd;
    }
    int number = errno;
    close(fd);
    errno = number;
    return -1;
}

// After a failed open in a directory others may write: the link that
// O_NOFOLLOW met (ELOOP), or a file of another user that the kernel itself
// refused (EACCES: a sticky directory refuses O_CREAT on another user's link,
// and with protected_regular on another user's file), is told as planted.
void explainRefusal(int directory, const char* name, const struct stat& directoryStatus,
                    int access) {
    int number = errno;
    struct stat found {};
    if ((number == ELOOP || number == EACCES) &&
        fstatat(directory, name, &found, AT_SYMLINK_NOFOLLOW) == 0 &&
        plantedRefusalOf(directoryStatus, found, access) != PlantedRefusal::none) {
        return;  // errno and the refusal are set
    }
    lastRefusal = PlantedRefusal::none;
    errno = number;
}

}  // namespace

bool isOwnPrivateGroup(gid_t group) {
    static const gid_t own = lookUpPrivateGroup();
    return own != static_cast<gid_t>(-1) && group == own;
}

bool trustedOwner(uid_t owner) {
    return owner == ourUser() || owner == 0;
}

bool letsOthersReplace(const struct stat& directory) {
    const bool sticky = (directory.st_mode & S_ISVTX) != 0;
    return !trustedOwner(directory.st_uid) || (othersMayWrite(directory) && !sticky);
}

int directoryAbove(int fd, const struct stat& status, std::string name, DirectoryAbove& found) {
    found = {};
    int current = fd;
    struct stat below = status;
    int result = -1;
    errno = ELOOP;
    for (int level = 0; level < kDepthLimit; ++level) {
        const int parent = openat(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (current != fd) {
            close(current);
        }
        current = parent;
        struct stat above {};
        if (parent < 0 || fstat(parent, &above) != 0) {
            break;
        }
        if (sameFile(above, below)) {
            result = 0;  // the root
            break;
        }
        name = parentPath(name);
        if (letsOthersReplace(above)) {
            found.kind = trustedOwner(above.st_uid) ? DirectoryAbove::othersWrite
                                                    : DirectoryAbove::otherOwner;
            found.path = name;
            found.status = above;
            result = 0;
            break;
        }
        below = above;
    }
    const int number = errno;
    if (current >= 0 && current != fd) {
        close(current);
    }
    errno = number;
    return result;
}

std::string pathOfDirectory(int fd, const char* given) {
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(proc.c_str(), link, sizeof link);
    if (length > 0 && link[0] == '/' && static_cast<std::size_t>(length) < sizeof link) {
        return std::string(link, static_cast<std::size_t>(length));
    }
    return given;
}

void refuseForAbove(const DirectoryAbove& above) {
    refuse(above.kind == DirectoryAbove::otherOwner ? PlantedRefusal::aboveOtherOwner
                                                    : PlantedRefusal::aboveOthersWrite);
    lastAbove = above.path;
}

void forgetRefusal() {
    lastRefusal = PlantedRefusal::none;
}

bool othersMayWrite(const struct stat& directory) {
    if (!trustedOwner(directory.st_uid) || (directory.st_mode & S_IWOTH) != 0) {
        return true;
    }
    return (directory.st_mode & S_IWGRP) != 0 && !isOwnPrivateGroup(directory.st_gid);
}

PlantedRefusal plantedRefusalOf(const struct stat& directory, const struct stat& file, int access) {
    lastRefusal = PlantedRefusal::none;
    const bool ownOnly = (access & ACCESS_OWN_ONLY) != 0;
    if (ownOnly && !trustedOwner(directory.st_uid)) {
        return refuse(PlantedRefusal::otherDirectory);
    }
    // Only root makes devices: /dev/null is nobody's plant.
    if (S_ISCHR(file.st_mode) || S_ISBLK(file.st_mode)) {
        return PlantedRefusal::none;
    }
    if (ownOnly && S_ISREG(file.st_mode) && file.st_uid != ourUser()) {
        return refuse(PlantedRefusal::otherOwner);
    }
    if (!othersMayWrite(directory)) {
        return PlantedRefusal::none;
    }
    if (S_ISLNK(file.st_mode)) {
        return refuse(PlantedRefusal::symbolicLink);
    }
    if (file.st_uid != ourUser() && file.st_uid != directory.st_uid) {
        return refuse(PlantedRefusal::otherOwner);
    }
    // A file with other hard links may be one of ours under a planted name.
    if (S_ISREG(file.st_mode) && file.st_nlink > 1) {
        return refuse(PlantedRefusal::otherLinks);
    }
    return PlantedRefusal::none;
}

int openGuarded(const char* path, int flags, mode_t mode, int access, struct stat* status,
                int* directoryOut) {
    lastRefusal = PlantedRefusal::none;
    if ((access & (ACCESS_REFUSE_PLANTED | ACCESS_OWN_ONLY)) == 0) {
        return openWithoutBlocking(path, flags, mode, status);
    }
    char directoryPath[PATH_MAX];
    const char* name = splitPath(path, directoryPath);
    if (name == nullptr) {
        return -1;
    }
    int directory = open(directoryPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat directoryStatus {};
    if (directory == -1 || fstat(directory, &directoryStatus) != 0) {
        int number = errno;
        if (directory != -1) {
            close(directory);
        }
        errno = number;
        return -1;
    }
    const bool shared = othersMayWrite(directoryStatus);
    const bool ownOnly = (access & ACCESS_OWN_ONLY) != 0;
    int fd = -1;
    DirectoryAbove above;
    // Nothing is made in another user's directory, not even for a moment.
    if (ownOnly && !trustedOwner(directoryStatus.st_uid)) {
        refuse(PlantedRefusal::otherDirectory);
    } else if (ownOnly && directoryAbove(directory, directoryStatus,
                                         pathOfDirectory(directory, directoryPath), above) != 0) {
        // errno is set
    } else if (above.kind != DirectoryAbove::none) {
        refuseForAbove(above);
    } else {
        fd = openWithoutBlocking(directory, name, flags | (shared ? O_NOFOLLOW : 0), mode, status);
        if (fd == -1 && shared) {
            explainRefusal(directory, name, directoryStatus, access);
        } else if (fd != -1) {
            fd = keepUnlessPlanted(fd, directoryStatus, *status, access);
        }
    }
    if (fd != -1 && directoryOut != nullptr) {
        *directoryOut = directory;
        return fd;
    }
    int number = errno;
    close(directory);
    errno = number;
    return fd;
}

PlantedRefusal openRefusedAsPlanted() {
    return lastRefusal;
}

const char* refusedDirectoryAbove() {
    return lastAbove.c_str();
}

}  // namespace tempolet
