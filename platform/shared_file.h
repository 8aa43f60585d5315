#pragma once
// Files opened with a sharing value, as the scheduler's lock files, event
// file and log file need. Sharing is kept with advisory flock(2) locks taken
// right after the open and never waited for, so it binds every copy of
// Tempolet but not programs that ignore locks. Every file is close-on-exec.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tempolet {

// Sharing values: what other openers are denied while the file is open.
inline constexpr int SHARE_DENY_READ_WRITE = 16;
inline constexpr int SHARE_DENY_WRITE = 32;
inline constexpr int SHARE_DENY_READ = 48;
inline constexpr int SHARE_DENY_NONE = 64;

// Access flags of a handle open; one of the first three, plus any of the rest.
inline constexpr int ACCESS_READ_ONLY = 0x00;
inline constexpr int ACCESS_WRITE_ONLY = 0x01;
inline constexpr int ACCESS_READ_WRITE = 0x02;
inline constexpr int ACCESS_APPEND = 0x08;     // every write goes to the end
inline constexpr int ACCESS_CREATE = 0x100;    // create the file when it is missing
inline constexpr int ACCESS_TRUNCATE = 0x200;  // empty an existing file
// Only a regular file (after symlinks) opens; a device, pipe or socket, which
// may never end, fails with EINVAL.
inline constexpr int ACCESS_REGULAR_ONLY = 0x400;
// For a file written where another user may have planted a name: when its
// directory may be written by another user (by its owner, its mode bits or
// an ACL entry for another user or group; see othersMayWrite), a last
// symbolic link is not followed, and a file that belongs neither to us nor to
// the directory's owner, or a regular file with other hard links, is not
// written through. The kernel's protected_symlinks and protected_regular do
// the like on some systems; this does not rely on them.
inline constexpr int ACCESS_REFUSE_PLANTED = 0x800;
// Stricter, for a file that keeps what commands printed: a directory that
// belongs to another user (root aside) or a regular file of another user is
// refused wherever it is, and so is a directory below one that lets another
// user replace it (see PlantedRefusal); in a directory others may write, as
// above.
inline constexpr int ACCESS_OWN_ONLY = 0x1000;
// For a file that will hold %NAME% values, with ACCESS_REFUSE_PLANTED: a
// regular file of another user is refused, and so is one of root's that
// others may read; one of ours that others may read is then kept from them
// by keepFromOthers. Give it PERMISSION_PRIVATE, so that a new one is ours
// alone too.
inline constexpr int ACCESS_KEEP_PRIVATE = 0x2000;

// Permission of a newly created file. With PERMISSION_WRITE it is an ordinary
// file, readable and writable (0666 before the umask); with PERMISSION_PRIVATE
// readable and writable by its owner alone (0600); else read-only.
inline constexpr int PERMISSION_READ = 0x100;
inline constexpr int PERMISSION_WRITE = 0x080;
inline constexpr int PERMISSION_PRIVATE = 0x200;

// Opens `path` and takes the lock that `sharing` asks for. The lock is checked
// to hold the file the path still names, so a file deleted by its holder
// between our open and our lock is never taken. Gives the handle, or -1.
int openSharedFile(const char* path, int access, int sharing, int permission);

// openSharedFile of `path`, for a file that the path may name while another
// user keeps it locked (one who may read it may lock it): when no process of
// the file's owner holds the lock that refuses the open (see ownersFlockOn
// in platform/lock_holder.h), a new file of ours, made as openSharedFile makes
// one and already locked, takes its place in one step (RENAME_EXCHANGE), and
// the old one is removed, so that the other user's lock holds a file that the
// path no longer names. Only the file that was opened and found so is ever
// removed, and only while no copy of ours holds it. Gives the handle, or -1;
// openRefusedByLock() then tells that the lock is, or may be, another
// copy's (or the file system cannot swap two names in one step).
int replaceStrangersFile(const char* path, int access, int sharing, int permission);

// Opens `path` as a buffered stream with a stdio mode ("r", "a", "w", with
// "+" for update; "t" and "b" are accepted and mean nothing: readers and
// writers of text handle CR and Ctrl-Z themselves), and `extraAccess` (such as
// ACCESS_REGULAR_ONLY) added to the access of the mode. Created files are 0666
// before the umask. Gives null on failure.
std::FILE* openSharedFileStream(const char* path, const char* mode, int sharing,
                                int extraAccess = 0);

// Right after one of the opens above failed: whether another opener's lock
// refused it; and whether access was refused at all (that lock, or the
// system's EACCES or EPERM), the one failure that the retrying opens try
// again on. A lock conflict leaves errno EACCES, "access denied".
bool openRefusedByLock();
bool openRefusedAccess();

// Right after an open with ACCESS_REFUSE_PLANTED or ACCESS_OWN_ONLY failed,
// or after appendLocked failed: what was refused as another user's, if
// anything (errno is then ELOOP for the link, EPERM for the rest).
enum class PlantedRefusal {
    none,
    symbolicLink,    // a last symbolic link, in a directory others may write
    otherOwner,      // a file of another user
    otherLinks,      // a regular file with other hard links, in a directory others may write
    otherDirectory,  // a directory of another user (ACCESS_OWN_ONLY)
    otherReader,     // a file of another user, or root's that others may read (ACCESS_KEEP_PRIVATE)
    // A directory above it, refusedDirectoryAbove(), lets another user move
    // what is below away and put another in its place (ACCESS_OWN_ONLY): it
    // belongs to another user (root aside), or others may write it and it is
    // not sticky.
    aboveOtherOwner,
    aboveOthersWrite,
};
PlantedRefusal openRefusedAsPlanted();
// After such a refusal: the directory above, by absolute path.
const char* refusedDirectoryAbove();

// Takes the lock that `sharing` asks for on `handle`, opened with `access`,
// never waiting. Gives 0, or -1: openRefusedByLock() then tells whether
// another opener's lock refused it (else the file system has no locks).
int lockHandle(int handle, int access, int sharing);

// Appends all of `data` to the file open on `handle` (opened for appending
// and held locked), with one write call in the normal case, or nothing: a
// write cut short (a full disk, the file size limit, which ends nobody by
// SIGXFSZ here) is undone by cutting the file back to its length before it.
// Gives 0, or -1 when the data could not be written whole.
int appendWhole(int handle, const char* data, std::size_t size);

// What tells one file from another: its device and inode. A file deleted and
// made again, or replaced by a rename, has another identity.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The identity of the file open on `handle`; all zero when it cannot be read.
FileIdentity identityOf(int handle);

// True when `path` names the file of `identity`; false when it names another
// file or none.
bool pathNames(const char* path, FileIdentity identity);

// For a file opened with ACCESS_KEEP_PRIVATE, once its writer holds its lock
// (or has waited for it): when it is ours and the group or everyone may read
// it, its text moves to a new file with its group, ACL and mode less those
// read bits, renamed into its place and locked, which takes the place of
// `handle` (whoever holds the old file open reads nothing more); where that
// cannot be (a directory that takes no new file, a full disk), the file
// loses those read bits (and, through the ACL's mask, what its named entries
// may read). Gives 0, or -1 when neither could be done.
int keepFromOthers(int& handle);

// Whether the file open on `handle` has lost its last name: deleted, or
// replaced by a rename (as keepFromOthers replaces a file), so that a writer
// who waited for its lock opens the path again. False when it cannot be told.
bool fileRemoved(int handle);

// Lets go the lock that openSharedFile took on `handle`; the file stays open.
// Gives 0, or -1.
int unlockHandle(int handle);

// A mark on a file that every open of it sees, whatever path it was opened
// by: a lock of the open file (F_OFD_SETLK) on one byte far past any end of
// file. It neither takes nor meets the sharing locks above, so readers of the
// file never notice it; it goes when the handle is closed, or the process ends.
// Puts the mark on the file open on `handle` (open for reading). Gives 0, or -1.
int holdFileMark(int handle);
// Gives 1 when another open of the file on `handle` holds the mark, 0 when
// none does, -1 when it cannot be told (a system without such locks).
int fileMarkedElsewhere(int handle);

// Closes `handle`; gives 0, or -1 on failure.
int closeHandle(int handle);

// Deletes the file `path`; gives 0, or -1 on failure.
int deleteFile(const char* path);

}  // namespace tempolet
