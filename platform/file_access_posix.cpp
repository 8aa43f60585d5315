/*
 * Answers questions about a path's readability, kind and writers from its status, permissions and
 * ACL, changing nothing on disk. The questions about other writers open the path only as a handle,
 * let the helpers of planted_posix.h judge it by descriptor and status, and turn the ids found
 * into names through named(). plantedRefusalAt gathers the same facts about a file and its
 * directory and leaves the verdict to plantedRefusalOf.
 */
#include "platform/file_access.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/planted_posix.h"

namespace tempolet {

const char* whyUnreadable(const char* path) {
    // O_NONBLOCK: opening a pipe for reading would wait for a writer.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) {
        return strerror(errno);
    }
    // Zeroed, so that a failed fstat leaves a mode that is neither regular nor directory, and the
    // answer is "not a regular file".
    struct stat status {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const bool directory = !regular && S_ISDIR(status.st_mode);
    close(fd);
    // Opening a directory read-only succeeds, so the error that a read would give is supplied
    // here.
    if (directory) {
        return strerror(EISDIR);
    }
    return regular ? nullptr : "not a regular file";
}

PathKind pathKind(const char* path) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        return PathKind::missing;
    }
    if (S_ISREG(status.st_mode)) {
        return PathKind::regular;
    }
    return S_ISDIR(status.st_mode) ? PathKind::directory : PathKind::other;
}

bool mayWrite(const char* path) {
    struct stat status {};
    // Creating a file in a directory needs the right to search it as well.
    int mode = stat(path, &status) == 0 && S_ISDIR(status.st_mode) ? W_OK | X_OK : W_OK;
    // AT_EACCESS checks with the effective user and group, as a real open would; by default
    // faccessat uses the real ones.
    return faccessat(AT_FDCWD, path, mode, AT_EACCESS) == 0;
}

bool mayExecute(const char* path) {
    return faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

namespace {

std::string userName(uid_t user) {
    // The entry lies in storage that a later lookup may overwrite, so the name is returned as a
    // string of its own.
    const struct passwd* entry = getpwuid(user);
    return entry != nullptr ? entry->pw_name : std::to_string(user);
}

std::string groupName(gid_t group) {
    const struct group* entry = getgrgid(group);
    return entry != nullptr ? entry->gr_name : std::to_string(group);
}

// The directory that holds the last name of `path`: "a/b" gives "a", "/b" gives "/", and "b" gives
// ".".
std::string directoryPart(const char* path) {
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        return ".";
    }
    return slash == path ? "/" : std::string(path, static_cast<std::size_t>(slash - path));
}

OtherWriter named(const OtherWrite& writer) {
    switch (writer.kind) {
        case OtherWrite::owner:
            return {OtherWriter::owner, userName(writer.id)};
        case OtherWrite::everyone:
            return {OtherWriter::everyone, ""};
        case OtherWrite::group:
            return {OtherWriter::group, groupName(writer.id)};
        case OtherWrite::aclUser:
            return {OtherWriter::aclUser, userName(writer.id)};
        case OtherWrite::aclGroup:
            return {OtherWriter::aclGroup, groupName(writer.id)};
        case OtherWrite::aclUnreadable:
            return {OtherWriter::aclUnreadable, ""};
        default:
            return {};
    }
}

// otherWriteOf or inheritedWriteOf (`inherited`) what `path` names.
OtherWriter writerAt(const char* path, bool inherited) {
    // O_PATH needs no read permission on the file itself and does not wait for a pipe's writer.
    const int fd = open(path, O_PATH | O_CLOEXEC);
    struct stat status {};
    OtherWrite writer;
    if (fd >= 0 && fstat(fd, &status) == 0) {
        writer = inherited ? inheritedWriteOf(fd, status) : otherWriteOf(fd, status);
        const bool sticky = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
        // The sticky bit protects names in the directory, not the contents of files made there, so
        // what a default ACL grants still counts.
        if (!inherited && sticky && writer.kind != OtherWrite::owner) {
            writer = {};
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    return named(writer);
}

}  // namespace

OtherWriter otherWriterOf(const char* path) {
    return writerAt(path, false);
}

OtherWriter inheritedWriterOf(const char* path) {
    return writerAt(path, true);
}

OtherWriter otherWriterAbove(const char* path, std::string& above) {
    const int fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat status {};
    DirectoryAbove found;
    const bool looked = fd >= 0 && fstat(fd, &status) == 0 &&
                        directoryAbove(fd, status, pathOfDirectory(fd, path), found) == 0;
    if (fd >= 0) {
        close(fd);
    }
    // `above` is written only when a directory was found; otherwise the caller's string stays as
    // it was.
    if (!looked || found.kind == DirectoryAbove::none) {
        return {};
    }
    above = found.path;
    return named(found.replacer);
}

bool sameFileAt(const char* one, const char* other) {
    struct stat first {};
    struct stat second {};
    // Inode numbers are unique only within one device, so both numbers must match.
    return stat(one, &first) == 0 && stat(other, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::string currentUserName() {
    return userName(geteuid());
}

PlantedRefusal plantedRefusalAt(const char* path, int access) {
    struct stat directory {};
    struct stat file {};
    const int fd = open(directoryPart(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool looked = fd >= 0 && fstat(fd, &directory) == 0;
    // Judged while the descriptor is still open, since othersMayWrite works on it.
    const bool shared = looked && othersMayWrite(fd, directory);
    if (fd >= 0) {
        close(fd);
    }
    if (!looked) {
        return PlantedRefusal::none;
    }
    // The open follows a last link only where nobody else may write.
    if ((shared ? lstat(path, &file) : stat(path, &file)) != 0) {
        // Nothing there yet: only a directory of another user is refused.
        file = {};
        // This describes a file as the open would create it: regular, owned by this user, with one
        // link. The verdict then rests on the directory.
        file.st_mode = S_IFREG;
        file.st_uid = geteuid();
        file.st_nlink = 1;
    }
    return plantedRefusalOf(directory, shared, file, access);
}

}  // namespace tempolet
