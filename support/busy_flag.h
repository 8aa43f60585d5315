#pragma once
// The single-instance lock of an event file: a flag file beside it, named with
// the extension ".BSY", held open with all sharing denied while the scheduler
// runs, and a mark on the event file itself, which every path to the file
// meets (symbolic links, hard links), while the flag file stays beside the
// path as typed.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/shared_file.h"

namespace tempolet {

class BusyFlag {
  public:
    // From the event-file path as typed. Touches no file.
    explicit BusyFlag(const char* eventPath);
    // Releases: when held, lets go the event file's mark, deletes the flag
    // file, if its path still names the file this copy holds, and closes it.
    ~BusyFlag();
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

    // Gives 0 when the flag is now held, -1 when not (another copy holds it,
    // by this path or another path to the event file, the file cannot be
    // created, it is the event file itself, or it is a link or a file of
    // another user where others may write; see ACCESS_REFUSE_PLANTED). A new
    // flag file is ours alone (0600); a lock that another user holds on a
    // leftover one is no copy's: that file is replaced by a new one. When it
    // is refused the event file's mark, it deletes the flag file it made: a
    // refused start leaves none behind.
    int acquire(int retries);

    // While held: when the path no longer names the file this copy holds (it
    // was deleted or replaced), takes the path again, never waiting. Gives 0
    // while this copy holds the flag (also when the path cannot be taken
    // just now: the next call tries again), -1 when another copy holds it
    // (a process of the flag file's owner; another user's lock is replaced
    // as in acquire).
    int keep();

    // After a reload: when the event path names another file than the one
    // this copy marks (an editor saved it by renaming a new file over it),
    // marks the file it names now and lets go of the old one. Gives 0 when
    // this copy holds the mark, also when the new file cannot be marked (the
    // flag file alone guards then); -1 when another copy marks it already.
    int followEventFile();

    // Whether, when the flag was taken, the event file carried the mark of
    // a program that is no scheduler of it (one that holds no busy flag, or
    // another user's): the start went on, with the flag file as its guard.
    bool markedByStranger() const { return markedByStranger_; }

    // The flag file's path.
    const char* path() const { return flagPath_.get(); }

    // Whether the flag's path is the event path itself (an event file named
    // NAME.BSY): such a flag is never taken.
    bool isEventFile() const;

  private:
    static std::size_t flagPathSize(const char* eventPath);
    int openFlag(int retries);
    int markEventFile();
    void letGo();

    int markHandle_ = -1;  // the event file, carrying this copy's mark; -1 when none
    int flagHandle_ = -1;
    bool markedByStranger_ = false;
    // Of the file on flagHandle_: the handle's file never changes, the path's may.
    FileIdentity flagIdentity_;
    std::string eventPath_;
    std::unique_ptr<char[]> flagPath_;
};

// Whether a scheduler of this user runs on the event file at `eventPath`, by
// whatever path it was started: a process that holds the mark on the file and
// a busy flag too. Another program's mark, or another user's, is no such
// scheduler. `marked`: the caller saw a mark on the file itself. Gives 1
// with its process in `pid`, 0, or -1 when it cannot be told.
int markingScheduler(const char* eventPath, pid_t& pid, bool marked = false);

// Replaces the extension of `path` (a buffer of `size` bytes) with `extension`,
// or appends it. Only a dot after the last '/' or '\\' starts an extension.
// Gives 0, or -1 (path unchanged) when the result would not fit.
int changeExtension(char* path, std::size_t size, const char* extension);

}  // namespace tempolet
