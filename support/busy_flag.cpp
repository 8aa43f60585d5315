#include "support/busy_flag.h"

#include <cstdint>
#include <cstring>

#include "platform/lock_holder.h"
#include "platform/shared_file.h"
#include "platform/signals.h"
#include "platform/sleep.h"
#include "support/bounded_copy.h"
#include "support/path_text.h"
#include "support/shared_open.h"

namespace tempolet {
namespace {

constexpr char kFlagExtension[] = ".BSY";
// A flag planted as a link or a file of another user, where others may write
// beside the event file, is not taken: it could make a file of ours anywhere.
constexpr int kFlagAccess = ACCESS_WRITE_ONLY | ACCESS_CREATE | ACCESS_REFUSE_PLANTED;
// Ours alone: another user who could open the flag could lock it.
constexpr int kFlagPermission = PERMISSION_PRIVATE;
// The event file's own lock is busy only while some copy reads it, for a
// moment: the mark waits up to two seconds for it. A lock held longer is
// another program's, which the event file's reader then waits for.
constexpr int kMarkAttempts = 20;
constexpr std::uint32_t kMarkWaitMilliseconds = 100;
constexpr int kEventAccess = ACCESS_READ_ONLY | ACCESS_REGULAR_ONLY;

// Where the extension of `path` begins (its last dot), or its end when it has
// none: a dot followed by a separator belongs to a directory name.
std::size_t extensionStart(const char* path, std::size_t length) {
    for (std::size_t i = length; i > 0; --i) {
        if (isPathSeparator(path[i - 1])) {
            return length;
        }
        if (path[i - 1] == '.') {
            return i - 1;
        }
    }
    return length;
}

}  // namespace

int changeExtension(char* path, std::size_t size, const char* extension) {
    std::size_t length = strnlen(path, size);
    std::size_t stem = extensionStart(path, length);
    std::size_t added = std::strlen(extension);
    if (length == size || stem + added >= size) {
        return -1;
    }
    std::memcpy(path + stem, extension, added + 1);
    return 0;
}

// Room for every event path and its extension: a path cut to fit would name
// another file's flag, and a path of 259 characters is as good as a short one.
BusyFlag::BusyFlag(const char* eventPath)
    : eventPath_(eventPath), flagPath_(std::make_unique<char[]>(flagPathSize(eventPath))) {
    BoundedCopy(flagPath_.get(), eventPath, flagPathSize(eventPath));
    changeExtension(flagPath_.get(), flagPathSize(eventPath), kFlagExtension);
}

std::size_t BusyFlag::flagPathSize(const char* eventPath) {
    return std::strlen(eventPath) + sizeof kFlagExtension;
}

bool BusyFlag::isEventFile() const {
    return eventPath_ == flagPath_.get();
}

BusyFlag::~BusyFlag() {
    letGo();
}

// The mark goes first: a copy that then takes the flag file finds the event
// file unmarked.
void BusyFlag::letGo() {
    if (markHandle_ != -1) {
        closeHandle(markHandle_);
        markHandle_ = -1;
    }
    if (flagHandle_ != -1) {
        // Deleted while still locked, so that no other copy can lock the old
        // file after we let go and believe it holds the flag; but never
        // another copy's flag that took the path meanwhile.
        if (pathNames(flagPath_.get(), flagIdentity_)) {
            deleteFile(flagPath_.get());
        }
        closeHandle(flagHandle_);
        flagHandle_ = -1;
    }
}

int BusyFlag::acquire(int retries) {
    if (flagHandle_ != -1) {
        return 0;
    }
    // An event file named NAME.BSY would be its own flag: locked by the flag,
    // it could not be read, and a release would delete it.
    if (isEventFile()) {
        return -1;
    }
    flagHandle_ = openFlag(retries);
    if (flagHandle_ == -1) {
        return -1;
    }
    flagIdentity_ = identityOf(flagHandle_);
    // The same by another name (a link): let go, without deleting it.
    if (pathNames(eventPath_.c_str(), flagIdentity_)) {
        closeHandle(flagHandle_);
        flagHandle_ = -1;
        return -1;
    }
    if (markEventFile() != 0) {
        letGo();
        return -1;
    }
    return 0;
}

// A flag file beside each path would let a copy started through a link run
// beside one started through the file, so the event file itself carries a
// mark that every path meets. Whether another copy holds it is asked with the
// file's own lock held exclusively, so two copies cannot both find it
// unmarked; readers of the file hold that lock shared, for a moment.
// Gives 0 when this copy holds the mark, and also when the event file cannot
// be opened (the load will say so), stays locked, or cannot be marked at all:
// the flag file alone holds then. Gives -1 when another copy holds the mark.
// Anyone who may read the file may mark it too: a mark whose holder is no
// scheduler of ours stops nothing, and ours goes beside it where it can.
int BusyFlag::markEventFile() {
    int handle = -1;
    for (int attempts = 1;; ++attempts) {
        handle = openSharedFile(eventPath_.c_str(), kEventAccess, SHARE_DENY_READ_WRITE, 0);
        if (handle != -1 || !openRefusedByLock() || attempts >= kMarkAttempts || stopRequested()) {
            break;
        }
        sleepMilliseconds(kMarkWaitMilliseconds);
    }
    if (handle == -1) {
        return 0;
    }
    const int elsewhere = fileMarkedElsewhere(handle);
    if (elsewhere == 1) {
        pid_t holder = 0;
        if (markingScheduler(eventPath_.c_str(), holder, true) != 0) {
            closeHandle(handle);
            return -1;
        }
        markedByStranger_ = true;
    }
    if (elsewhere != -1 && holdFileMark(handle) == 0 && unlockHandle(handle) == 0) {
        markHandle_ = handle;
        return 0;
    }
    closeHandle(handle);
    return 0;
}

int markingScheduler(const char* eventPath, pid_t& pid, bool marked) {
    return markHolderWithFlag(eventPath, kFlagExtension, pid, marked);
}

// Anyone who could open the flag file could lock it; only a lock that a
// process of its owner holds is another copy's. A leftover flag that another
// user opened while others could still read it (as flags were once made) and
// keeps locked is replaced by a new one, which the next copy of ours meets.
// Gives the handle, or -1: another copy holds the flag, or the file cannot be
// opened or replaced.
int BusyFlag::openFlag(int retries) {
    const int handle = openSharedHandle(flagPath_.get(), kFlagAccess, SHARE_DENY_READ_WRITE,
                                        kFlagPermission, retries);
    if (handle != -1 || !openRefusedByLock()) {
        return handle;
    }
    return replaceStrangersFile(flagPath_.get(), kFlagAccess, SHARE_DENY_READ_WRITE,
                                kFlagPermission);
}

int BusyFlag::keep() {
    if (flagHandle_ == -1 || pathNames(flagPath_.get(), flagIdentity_)) {
        return 0;
    }
    int handle = openFlag(0);
    if (handle == -1) {
        return openRefusedByLock() ? -1 : 0;
    }
    // The old file is gone from the path: holding it guards nothing.
    closeHandle(flagHandle_);
    flagHandle_ = handle;
    flagIdentity_ = identityOf(handle);
    return 0;
}

// The mark stays with the file it was put on: one renamed over the event
// file comes unmarked, and a copy started through another path would run
// beside this one.
int BusyFlag::followEventFile() {
    if (flagHandle_ == -1 ||
        (markHandle_ != -1 && pathNames(eventPath_.c_str(), identityOf(markHandle_)))) {
        return 0;
    }
    const int old = markHandle_;
    markHandle_ = -1;
    if (markEventFile() != 0) {
        markHandle_ = old;
        return -1;
    }
    if (markHandle_ == -1) {
        markHandle_ = old;
    } else if (old != -1) {
        closeHandle(old);
    }
    return 0;
}

}  // namespace tempolet
