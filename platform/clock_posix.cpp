#include "platform/clock.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>

#include "platform/seams.h"

namespace tempolet {
namespace {

constexpr const char* kSystemZonePath = "/etc/localtime";

std::time_t systemTime() {
    return ::time(nullptr);
}

std::uint64_t monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::uint32_t zoneReadCount = 0;

// Taken at static initialisation, so the clock counts from program start.
const std::uint64_t programStart = monotonicMilliseconds();

std::uint32_t systemMilliseconds() {
    return static_cast<std::uint32_t>(monotonicMilliseconds() - programStart);
}

// What identifies the system's zone file: a replaced file (a new link or a
// renamed copy) has another inode, one rewritten in place another time.
struct ZoneFileState {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    off_t size = 0;
};

bool operator==(const ZoneFileState& a, const ZoneFileState& b) {
    return a.present == b.present && a.device == b.device && a.inode == b.inode &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.size == b.size;
}

ZoneFileState zoneFileState() {
    struct stat info {};
    ZoneFileState state;
    if (stat(kSystemZonePath, &info) == 0) {
        state = {true, info.st_dev, info.st_ino, info.st_mtim, info.st_size};
    }
    return state;
}

}  // namespace

ClockSeam ClockSeam::installed{systemTime, systemMilliseconds};

std::time_t currentTime() {
    return ClockSeam::installed.currentTime();
}

// localtime_r, unlike localtime and mktime, does not look at TZ and the zone
// file again on every call.
void localTimeOf(std::time_t when, std::tm* out) {
    localtime_r(&when, out);
}

void followSystemZone() {
    static bool known = false;
    static ZoneFileState last;
    if (std::getenv("TZ") != nullptr) {
        return;  // TZ names the zone; the C library does not read it again either
    }
    // tzset() would stat the file too, but also allocate on every call.
    const ZoneFileState now = zoneFileState();
    if (known && now == last) {
        return;
    }
    known = true;
    last = now;
    readZoneAgain();
}

void readZoneAgain() {
    tzset();
    ++zoneReadCount;
}

std::uint32_t zoneReadings() {
    return zoneReadCount;
}

std::uint32_t millisecondClock() {
    return ClockSeam::installed.millisecondClock();
}

}  // namespace tempolet
