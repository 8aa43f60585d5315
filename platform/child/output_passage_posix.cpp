#include "platform/child/output_passage_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/descriptor_posix.h"

namespace tempolet {
namespace {

// What may wait for the reader before the command is held back, and what may
// wait at most (output taken from the pipes once the command has ended is not
// held back).
constexpr std::size_t kHoldBack = 64u << 10;
constexpr std::size_t kMostWaiting = 1u << 20;

int reopenWithoutBlocking(int number) {
    const std::string path = "/proc/self/fd/" + std::to_string(number);
    int fd;
    do {
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool hasRoom(int fd) {
    pollfd room{fd, POLLOUT, 0};
    return poll(&room, 1, 0) > 0;
}

}  // namespace

OutputPassage::OutputPassage(int number) : fd_(number) {
    struct stat status {};
    if (fstat(number, &status) != 0 || S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
        return;
    }
    if (S_ISSOCK(status.st_mode)) {
        kind_ = Kind::socket;
        return;
    }
    kind_ = Kind::stream;
    const int reopened = reopenWithoutBlocking(number);
    if (reopened >= 0) {
        fd_ = reopened;
        own_ = true;
    }
}

OutputPassage::~OutputPassage() {
    if (own_) {
        close(fd_);
    }
}

// Gives the bytes written; fewer than `size` when the reader takes no more
// now. Without a description of our own a pipe or a terminal is written in
// pieces that fit once poll has found room, which a pipe takes whole.
std::size_t OutputPassage::writeSome(const char* data, std::size_t size) {
    if (kind_ == Kind::file) {
        const std::size_t written = writeWhole(fd_, data, size);
        gone_ = written < size;
        return written;
    }
    if (!own_ && !hasRoom(fd_)) {
        return 0;
    }
    const std::size_t piece = own_ || kind_ == Kind::socket || size < PIPE_BUF ? size : PIPE_BUF;
    ssize_t count;
    do {
        count = kind_ == Kind::socket ? send(fd_, data, piece, MSG_DONTWAIT | MSG_NOSIGNAL)
                                      : write(fd_, data, piece);
    } while (count < 0 && errno == EINTR);
    if (count < 0 && errno == ENOTSOCK) {
        kind_ = Kind::stream;
        return writeSome(data, size);
    }
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        gone_ = true;
    }
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void OutputPassage::add(const char* data, std::size_t size) {
    if (gone_) {
        return;
    }
    if (waiting_.empty()) {
        const std::size_t written = writeSome(data, size);
        data += written;
        size -= written;
    }
    if (gone_) {
        return;
    }
    const std::size_t room = kMostWaiting - waiting_.size();
    const std::size_t kept = size < room ? size : room;
    waiting_.append(data, kept);
    dropped_ += size - kept;
}

void OutputPassage::push() {
    std::size_t done = 0;
    while (done < waiting_.size() && !gone_) {
        const std::size_t written = writeSome(waiting_.data() + done, waiting_.size() - done);
        if (written == 0) {
            break;
        }
        done += written;
    }
    waiting_.erase(0, done);
    if (gone_) {
        waiting_.clear();  // a reader that went away missed nothing it wanted
    }
}

void OutputPassage::drop() {
    dropped_ += waiting_.size();
    waiting_.clear();
}

int OutputPassage::waitingDescriptor() const {
    return waiting_.empty() || gone_ ? -1 : fd_;
}

bool OutputPassage::full() const {
    return waiting_.size() >= kHoldBack;
}

}  // namespace tempolet
