/*
 * Turns one stat call's result into a stamp, through a conversion that callers already holding a
 * status can use directly.
 */
#include "platform/file_stamp_posix.h"

namespace tempolet {

FileStamp stampFrom(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_size), status.st_mtim.tv_sec,
            status.st_mtim.tv_nsec};
}

int fileStampOf(const char* path, FileStamp& stamp) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        return -1;
    }
    // Reached only when stat succeeded, so a failure leaves the caller's stamp as it was.
    stamp = stampFrom(status);
    return 0;
}

}  // namespace tempolet
