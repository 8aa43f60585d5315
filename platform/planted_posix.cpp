#include "platform/planted_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

#include "platform/acl.h"
#include "platform/descriptor_posix.h"

namespace tempolet {
namespace {

PlantedRefusal lastRefusal = PlantedRefusal::none;
std::string lastAbove;
// No path has more directories above its end than this.
constexpr int kDepthLimit = PATH_MAX / 2;
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";
// An ACL of up to 127 entries is read on the stack.
constexpr std::size_t kAclOnStack = 1024;
// The read bits of the group and everyone (and, through the mask, of an
// ACL's named entries).
constexpr mode_t kOthersRead = S_IRGRP | S_IROTH;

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

gid_t ownPrivateGroup() {
    static const gid_t own = lookUpPrivateGroup();
    return own;
}

// getxattr of the file open on `fd`, whatever kind of descriptor: an O_PATH
// one has no extended attributes of its own (EBADF), so they are read
// through /proc for it, at some cost.
ssize_t attributeOf(int fd, const char* name, void* buffer, std::size_t size) {
    ssize_t got = fgetxattr(fd, name, buffer, size);
    if (got < 0 && errno == EBADF) {
        char proc[40];
        snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        got = getxattr(proc, name, buffer, size);
    }
    return got;
}

// Who the ACL `name` of the file open on `fd` (whose group is `group`) lets
// write; `present` tells whether it has one that could be read (a file
// system without ACLs has none). Leaves errno as it was.
AclWriter aclWriterOf(int fd, const char* name, gid_t group, bool& present) {
    const int number = errno;
    unsigned char local[kAclOnStack];
    std::vector<unsigned char> large;
    ssize_t size = attributeOf(fd, name, local, sizeof local);
    if (size < 0 && errno == ERANGE) {
        const ssize_t needed = attributeOf(fd, name, nullptr, 0);
        large.resize(needed > 0 ? static_cast<std::size_t>(needed) : 0);
        size = large.empty() ? -1 : attributeOf(fd, name, large.data(), large.size());
    }
    errno = number;
    present = size >= 0;
    if (!present) {
        return {};
    }
    return writerInAcl(large.empty() ? local : large.data(), static_cast<std::size_t>(size),
                       ourUser(), ownPrivateGroup(), group);
}

OtherWrite fromAcl(const AclWriter& writer) {
    switch (writer.kind) {
        case AclWriter::owningGroup:
            return {OtherWrite::group, writer.id};
        case AclWriter::user:
            return {OtherWrite::aclUser, writer.id};
        case AclWriter::group:
            return {OtherWrite::aclGroup, writer.id};
        case AclWriter::unreadable:
            return {OtherWrite::aclUnreadable, 0};
        default:
            return {};
    }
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
int keepUnlessPlanted(int fd, const struct stat& directory, bool shared, const struct stat& file,
                      int access) {
    if (plantedRefusalOf(directory, shared, file, access) == PlantedRefusal::none) {
        return fd;
    }
    int number = errno;
    close(fd);
    errno = number;
    return -1;
}

// Copies all that `source` holds to `copy`. Gives 0, or -1 with errno set.
int copyWhole(int source, int copy) {
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = pread(source, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0 ? 0 : -1;
        }
        if (writeWhole(copy, buffer, static_cast<std::size_t>(got)) !=
            static_cast<std::size_t>(got)) {
            return -1;
        }
        at += got;
    }
}

// Gives the copy on `copy` what the file on `source` (`file`) lets others
// do, reading aside: its group where we may give it, its ACL and its mode,
// less the read bits of the group and everyone (and so of the ACL's named
// entries). Gives 0, or -1.
int takeOverLessReading(int source, int copy, const struct stat& file) {
    struct stat made {};
    if (fstat(copy, &made) != 0) {
        return -1;
    }
    if (made.st_gid != file.st_gid) {
        fchown(copy, static_cast<uid_t>(-1), file.st_gid);  // else the copy's own group
    }
    const bool done =
        copyAccessAcl(source, copy) == 0 && fchmod(copy, file.st_mode & 07777 & ~kOthersRead) == 0;
    return done ? 0 : -1;
}

// Fills the new file on `copy` from `source`, locks it as our writers lock
// it, and renames it from `temporary` to `name`, when that still names
// `file`. Gives 0 with the copy's status in `copied`, or -1 with the name as
// it was.
int fillAndRename(int directory, const char* name, const std::string& temporary, int source,
                  int copy, const struct stat& file, struct stat& copied) {
    struct stat named {};
    if (copyWhole(source, copy) != 0 || takeOverLessReading(source, copy, file) != 0 ||
        fdatasync(copy) != 0 || fstat(copy, &copied) != 0 ||
        lockRetrying(copy, LOCK_EX | LOCK_NB) != 0 ||
        fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(named, file)) {
        return -1;
    }
    return renameat(directory, temporary.c_str(), directory, name);
}

// The text of `file` (open as `name` in `directory`), copied into a new file
// that others may not read, opened with `flags`, that is then renamed into
// its place. Gives the new descriptor with its status in `copied`, or -1
// (nothing changed).
int privateCopyIn(int directory, const char* name, const struct stat& file, int flags,
                  struct stat& copied) {
    const int source = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    if (source == -1 || fstat(source, &opened) != 0 || !sameFile(opened, file)) {
        if (source != -1) {
            close(source);
        }
        return -1;
    }
    const std::string temporary = "." + randomLetters() + ".private";
    int copy = openat(directory, temporary.c_str(),
                      (flags & ~O_TRUNC) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (copy != -1 && fillAndRename(directory, name, temporary, source, copy, file, copied) != 0) {
        unlinkat(directory, temporary.c_str(), 0);
        close(copy);
        copy = -1;
    }
    close(source);
    return copy;
}

// privateCopyIn where the file open on `fd` is, behind any links to it: its
// path as the kernel knows it.
int privateCopyOf(int fd, const struct stat& file, int flags, struct stat& copied) {
    char real[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(proc.c_str(), real, sizeof real - 1);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof real - 1 || real[0] != '/') {
        return -1;
    }
    real[length] = '\0';
    char directoryPath[PATH_MAX];
    const char* name = splitPath(real, directoryPath);
    const int directory =
        name == nullptr ? -1 : open(directoryPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory == -1) {
        return -1;
    }
    const int copy = privateCopyIn(directory, name, file, flags, copied);
    close(directory);
    return copy;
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
        plantedRefusalOf(directoryStatus, true, found, access) != PlantedRefusal::none) {
        return;  // errno and the refusal are set
    }
    lastRefusal = PlantedRefusal::none;
    errno = number;
}

}  // namespace

bool isOwnPrivateGroup(gid_t group) {
    return ownPrivateGroup() != static_cast<gid_t>(-1) && group == ownPrivateGroup();
}

bool trustedOwner(uid_t owner) {
    return owner == ourUser() || owner == 0;
}

OtherWrite otherWriteOf(int fd, const struct stat& status) {
    if (!trustedOwner(status.st_uid)) {
        return {OtherWrite::owner, status.st_uid};
    }
    if ((status.st_mode & S_IWOTH) != 0) {
        return {OtherWrite::everyone, 0};
    }
    // With an ACL the mode's group bits show its mask, not what the group may.
    bool present = false;
    const AclWriter writer = aclWriterOf(fd, kAccessAcl, status.st_gid, present);
    if (present) {
        return fromAcl(writer);
    }
    if ((status.st_mode & S_IWGRP) != 0 && !isOwnPrivateGroup(status.st_gid)) {
        return {OtherWrite::group, status.st_gid};
    }
    return {};
}

OtherWrite inheritedWriteOf(int fd, const struct stat& status) {
    bool present = false;
    return S_ISDIR(status.st_mode) ? fromAcl(aclWriterOf(fd, kDefaultAcl, status.st_gid, present))
                                   : OtherWrite{};
}

bool othersMayWrite(int fd, const struct stat& directory) {
    return otherWriteOf(fd, directory).kind != OtherWrite::none;
}

OtherWrite replacerOf(int fd, const struct stat& directory) {
    const OtherWrite writer = otherWriteOf(fd, directory);
    const bool sticky = (directory.st_mode & S_ISVTX) != 0;
    return writer.kind == OtherWrite::owner || !sticky ? writer : OtherWrite{};
}

bool letsOthersReplace(int fd, const struct stat& directory) {
    return replacerOf(fd, directory).kind != OtherWrite::none;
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
        const OtherWrite replacer = replacerOf(parent, above);
        if (replacer.kind != OtherWrite::none) {
            found.kind = replacer.kind == OtherWrite::owner ? DirectoryAbove::otherOwner
                                                            : DirectoryAbove::othersWrite;
            found.path = name;
            found.status = above;
            found.replacer = replacer;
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

PlantedRefusal plantedRefusalOf(const struct stat& directory, bool shared, const struct stat& file,
                                int access) {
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
    // Another user's file shows its owner what it gets; root's too, when it
    // lets others read it, since we cannot change that.
    if ((access & ACCESS_KEEP_PRIVATE) != 0 && S_ISREG(file.st_mode) && file.st_uid != ourUser() &&
        (file.st_uid != 0 || (file.st_mode & kOthersRead) != 0)) {
        return refuse(PlantedRefusal::otherReader);
    }
    if (!shared) {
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
    if ((access & (ACCESS_REFUSE_PLANTED | ACCESS_OWN_ONLY | ACCESS_KEEP_PRIVATE)) == 0) {
        return openWithoutBlocking(path, flags, mode, status);
    }
    char directoryPath[PATH_MAX];
    const char* name = splitPath(path, directoryPath);
    if (name == nullptr) {
        return -1;
    }
    // Opened for reading where it may be, since its ACL is read faster so.
    int directory = open(directoryPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory == -1 && errno == EACCES) {
        directory = open(directoryPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    struct stat directoryStatus {};
    if (directory == -1 || fstat(directory, &directoryStatus) != 0) {
        int number = errno;
        if (directory != -1) {
            close(directory);
        }
        errno = number;
        return -1;
    }
    const bool shared = othersMayWrite(directory, directoryStatus);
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
            fd = keepUnlessPlanted(fd, directoryStatus, shared, *status, access);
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

// Its mode alone would not do: whoever opened the file while they could
// read it (a `tail -f`) reads on whatever the mode becomes. So its text goes
// to a new file of ours alone that takes its name, behind any symbolic links
// to it; other hard links keep the old one, which gets nothing more.
int keepFromOthers(int& handle) {
    struct stat file {};
    if (fstat(handle, &file) != 0) {
        return -1;
    }
    if (!S_ISREG(file.st_mode) || file.st_uid != ourUser() || (file.st_mode & kOthersRead) == 0) {
        return 0;
    }
    const int flags = fcntl(handle, F_GETFL);
    struct stat copied {};
    const int copy =
        flags == -1 ? -1 : privateCopyOf(handle, file, (flags & (O_ACCMODE | O_APPEND)), copied);
    if (copy != -1) {
        close(handle);
        handle = copy;
        return 0;
    }
    return fchmod(handle, file.st_mode & 07777 & ~kOthersRead) == 0 ? 0 : -1;
}

PlantedRefusal openRefusedAsPlanted() {
    return lastRefusal;
}

const char* refusedDirectoryAbove() {
    return lastAbove.c_str();
}

}  // namespace tempolet
