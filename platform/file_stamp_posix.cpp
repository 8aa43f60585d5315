#include "platform/file_stamp.h"

#include <sys/stat.h>

namespace tempolet {

int fileStampOf(const char* path, FileStamp& stamp) {
    struct stat status {};
    if (stat(path, &status) != 0) {
        return -1;
    }
    stamp.device = static_cast<std::uint64_t>(status.st_dev);
    stamp.inode = static_cast<std::uint64_t>(status.st_ino);
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    stamp.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    return 0;
}

}  // namespace tempolet
