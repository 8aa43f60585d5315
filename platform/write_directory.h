#pragma once
// A directory whose files are replaced whole, safely where other users may
// write too. It is opened once; every later step names its files relative to
// what was opened, so a rename or a link planted at the path meanwhile leads
// nowhere else, and no step follows a link at a file's name.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tempolet {

// Who besides this user (and root) could change what the directory holds.
enum class DirectoryAccess {
    own,          // nobody else
    stickyOwn,    // others may add files but not touch this user's: sticky and this user's
    otherOwner,   // it, or the link that names it, belongs to another user
    othersWrite,  // another user may write it and it is no sticky directory of this user's
    // A directory above it (blocker()) lets another user move it away and put
    // another in its place: that directory is another user's, or another user
    // may write it and it is not sticky. A sticky one of root's or this user's
    // is fine, as /tmp is.
    aboveOtherOwner,
    aboveOthersWrite,
};

class WriteDirectory {
  public:
    WriteDirectory() = default;
    ~WriteDirectory();
    WriteDirectory(const WriteDirectory&) = delete;
    WriteDirectory& operator=(const WriteDirectory&) = delete;

    // Opens the directory at `path`, making it (0755 before the umask) when it
    // is missing and its parent exists, and looks at the directories above
    // what was opened, up to the root. Gives 0, or -1 with the error kept
    // (ENOTDIR when `path` names something else).
    int open(const char* path);

    // Who may change it, or what it holds, as it was when opened.
    DirectoryAccess access() const { return access_; }

    // The directory above that gave access() its kind, by absolute path.
    const std::string& blocker() const { return blocker_; }

    // The absolute path, without links, of what was opened: empty when it no
    // longer names it (moved or removed meanwhile).
    const std::string& absolutePath() const { return absolute_; }

    // The names it holds, "." and ".." left out, in no order. Gives 0 or -1.
    int list(std::vector<std::string>& names) const;

    // Reads the file `name` whole into `text` with its permission bits in
    // `mode`, when it is a regular file of this user, with no other hard link,
    // of at most `limit` bytes. Gives 0; 1 when it is anything else (a link, a
    // FIFO, another user's, one with other links, too large, unreadable); -1
    // when it is missing or the read failed.
    int readOwnFile(const std::string& name, std::size_t limit, std::string& text,
                    unsigned& mode) const;

    // A new file written beside the name it is for, waiting to take its place.
    struct Staged {
        std::string name;
        std::string temporary;
    };

    // Writes `text`, with permission bits `mode`, into a temporary of its own
    // for `name` (see isTemporaryOf), created new and never through a link.
    // Gives 0 with it in `staged`, or -1 with the error kept and nothing left.
    int stageFile(const std::string& name, std::string_view text, unsigned mode,
                  Staged& staged) const;

    // Puts each of `staged` in the place of its name: first all of them are
    // written to the disk, then each is renamed over its name, in order, so
    // that after a crash a name holds its old file or its new one whole.
    // Gives how many were renamed; when not all, the error is kept and the
    // temporaries left over are removed.
    std::size_t commit(const std::vector<Staged>& staged) const;

    // Removes the temporaries of `staged`, after a failure.
    void discard(const std::vector<Staged>& staged) const;

    // Sets the permission bits of the regular file `name` of this user with no
    // other hard link, not through a link.
    int setMode(const std::string& name, unsigned mode) const;

    // Removes the entry `name` (a link itself, never its target). Gives 0 or -1.
    int removeFile(const std::string& name) const;

    // Writes the directory's own changes (new names, renames) to the disk.
    int sync() const;

    // Whether `entry` has the form of a temporary of stageFile(`name`): a
    // dot, `name`, ".tmp" and six letters or digits. What a killed export
    // leaves behind.
    static bool isTemporaryOf(std::string_view entry, std::string_view name);

  private:
    // Writes the temporaries of `staged` to the disk. Gives 0 or -1.
    int syncStaged(const std::vector<Staged>& staged) const;

    int fd_ = -1;
    DirectoryAccess access_ = DirectoryAccess::own;
    std::string blocker_;
    std::string absolute_;
};

// The permission bits (07777) of the file at `path`, links followed, in
// `mode`. Gives 0, or -1 with the error kept.
int permissionsOf(const char* path, unsigned& mode);

}  // namespace tempolet
