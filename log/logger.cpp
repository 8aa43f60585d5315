#include "log/logger.h"

#include <cstring>
#include <memory>

#include "platform/clock.h"
#include "platform/shared_file.h"
#include "platform/sleep.h"
#include "support/bounded_copy.h"
#include "support/timestamp.h"

namespace tempolet {
namespace {

// Another copy of the program sharing the log file holds it only while it
// writes one line: wait for it this many times, this long each (a second).
constexpr int kLockWaits = 20;
constexpr std::uint32_t kLockWaitMilliseconds = 50;

// One log line, formatted whole before it is written: on the stack when it
// fits, else on the heap.
class LineBuffer {
  public:
    const char* data() const { return data_; }
    std::size_t size() const { return length_; }

    bool appendFormatted(const char* format, std::va_list arguments)
        __attribute__((format(printf, 2, 0))) {
        std::va_list attempt;
        va_copy(attempt, arguments);
        int needed = std::vsnprintf(data_ + length_, capacity_ - length_, format, attempt);
        va_end(attempt);
        if (needed < 0) {
            data_[length_] = '\0';
            return false;
        }
        std::size_t added = static_cast<std::size_t>(needed);
        if (added >= capacity_ - length_) {
            grow(length_ + added + kReserve);
            va_copy(attempt, arguments);
            std::vsnprintf(data_ + length_, capacity_ - length_, format, attempt);
            va_end(attempt);
        }
        length_ += added;
        return true;
    }

    bool append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        std::va_list arguments;
        va_start(arguments, format);
        bool done = appendFormatted(format, arguments);
        va_end(arguments);
        return done;
    }

  private:
    static constexpr std::size_t kReserve = 8;  // room for the line end

    void grow(std::size_t capacity) {
        auto larger = std::make_unique<char[]>(capacity);
        std::memcpy(larger.get(), data_, length_ + 1);
        heap_ = std::move(larger);
        data_ = heap_.get();
        capacity_ = capacity;
    }

    char local_[1024] = {};
    std::unique_ptr<char[]> heap_;
    char* data_ = local_;
    std::size_t capacity_ = sizeof local_;
    std::size_t length_ = 0;
};

int failed(bool ok) {
    return ok ? 0 : 1;
}

// The logger's results put together: -1 when an open, close or flush failed
// in either, else 1 when a write failed in either, else 0.
int worse(int a, int b) {
    if (a == -1 || b == -1) {
        return -1;
    }
    return a != 0 || b != 0 ? 1 : 0;
}

}  // namespace

Logger::~Logger() {
    closeLog();
}

void Logger::configure(const char* path, const char* tag, std::uint16_t flags) {
    closeLog();
    if (path != nullptr) {
        BoundedCopy(logPath_, path, sizeof logPath_);
    }
    if (tag != nullptr) {
        BoundedCopy(logTag_, tag, sizeof logTag_);
    }
    if (flags != 0) {
        logFlags_ = flags;
    }
}

int Logger::openOnce() {
    logHandle_ = openSharedFile(logPath_, ACCESS_WRITE_ONLY | ACCESS_CREATE | ACCESS_APPEND,
                                SHARE_DENY_WRITE, PERMISSION_READ | PERMISSION_WRITE);
    if (logHandle_ != -1) {
        return 0;
    }
    return openRefusedByLock() ? 1 : -1;
}

int Logger::openLog() {
    if (logHandle_ != -1) {
        return 0;
    }
    // Only another holder's lock is waited for: a file that cannot be opened
    // at all would cost every message the whole wait.
    for (int waits = 0;; ++waits) {
        int result = openOnce();
        if (result != 1) {
            return result;
        }
        if (waits == kLockWaits) {
            return -1;
        }
        sleepMilliseconds(kLockWaitMilliseconds);
    }
}

int Logger::closeLog() {
    if (logHandle_ == -1) {
        return 0;
    }
    int result = closeHandle(logHandle_);
    logHandle_ = -1;
    return result;
}

int Logger::flushLog() {
    return 0;
}

int Logger::writeEntry(const char* timestamp, const char* format, std::va_list arguments) {
    if (logPath_[0] == '\0' || format[0] == '\0') {
        return 0;
    }
    if (openLog() != 0) {
        return -1;
    }
    LineBuffer line;
    int errors = failed(line.append("%c %s %4s ", format[0], timestamp, logTag_));
    errors |= failed(line.appendFormatted(format + 1, arguments));
    errors |= failed(line.append("\r\n"));
    // One write, so that no reader or second writer ever sees half a line;
    // a line that does not fit on the disk leaves the file as it was.
    errors |= failed(appendWhole(logHandle_, line.data(), line.size()) == 0);
    int after = 0;
    if (logFlags_ & LOG_CLOSE_EACH) {
        after = closeLog();
    } else if ((logFlags_ & LOG_NO_FLUSH) == 0) {
        after = flushLog();
    }
    return worse(errors, after);
}

int Logger::logMessage(std::FILE* echoStream, const char* format, ...) {
    if (format == nullptr || format[0] == '\0') {
        return 0;
    }
    char timestamp[TIMESTAMP_SIZE];
    formatTimestamp(currentTime(), timestamp);
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list forFile;
    va_copy(forFile, arguments);
    int result = writeEntry(timestamp, format, forFile);
    va_end(forFile);
    if (echoStream != nullptr) {
        int errors = 0;
        if (logFlags_ & ECHO_CLASS)
            errors |= failed(std::fprintf(echoStream, "%c ", format[0]) >= 0);
        if (logFlags_ & ECHO_DATE)
            errors |= failed(std::fprintf(echoStream, "%.6s ", timestamp) >= 0);
        if (logFlags_ & ECHO_TIME)
            errors |= failed(std::fprintf(echoStream, "%.8s ", timestamp + 7) >= 0);
        if (logFlags_ & ECHO_TAG)
            errors |= failed(std::fprintf(echoStream, "%.4s ", logTag_) >= 0);
        errors |= failed(std::vfprintf(echoStream, format + 1, arguments) >= 0);
        errors |= failed(std::fputc('\n', echoStream) != EOF);
        result = worse(result, worse(errors, std::fflush(echoStream) == 0 ? 0 : -1));
    }
    va_end(arguments);
    return result;
}

}  // namespace tempolet
