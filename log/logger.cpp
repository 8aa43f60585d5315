#include "log/logger.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/shared_file.h"
#include "platform/signals.h"
#include "platform/sleep.h"
#include "support/bounded_copy.h"
#include "support/control_text.h"
#include "support/timestamp.h"

namespace tempolet {
namespace {

// Another copy of the program sharing the log file holds it only while it
// writes one line: wait for it this many times, this long each (a second).
constexpr int kLockWaits = 20;
constexpr std::uint32_t kLockWaitMilliseconds = 50;
// A log replaced while we waited for its lock is opened again this many times.
constexpr int kReopens = 3;
constexpr int kLogAccess =
    ACCESS_WRITE_ONLY | ACCESS_CREATE | ACCESS_APPEND | ACCESS_REFUSE_PLANTED;

// Why a log refused as another user's gets no line, for the echo's notice.
const char* refusalReason(PlantedRefusal refusal) {
    switch (refusal) {
        case PlantedRefusal::symbolicLink:
            return "it is a symbolic link in a directory that other users may write";
        case PlantedRefusal::otherOwner:
            return "it belongs to another user, in a directory that other users may write";
        case PlantedRefusal::otherLinks:
            return "it has other hard links, in a directory that other users may write";
        case PlantedRefusal::otherReader:
            return "it would get %NAME% values, and it belongs to another user or others may "
                   "read it";
        default:
            return "it belongs to another user";
    }
}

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

    // Drops what stands from `size` on.
    void truncate(std::size_t size) {
        length_ = size;
        data_[length_] = '\0';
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

// One message as the log file gets it: the prefix of the line ("%c %s %4s "),
// the message text with its control bytes escaped (an event's name or command
// could otherwise clear a line of the terminal, or forge a line of the log),
// and the line end. The echo shows the same text.
class MessageLine {
  public:
    MessageLine(char messageClass, const char* timestamp, const char* tag, const char* format,
                std::va_list arguments) __attribute__((format(printf, 5, 0))) {
        errors_ = failed(line_.append("%c %s %4s ", messageClass, timestamp, tag));
        textStart_ = line_.size();
        errors_ |= failed(line_.appendFormatted(format, arguments));
        const std::string_view text = this->text();
        if (holdsControls(text)) {
            const std::string escaped = escapeControls(text);
            line_.truncate(textStart_);
            errors_ |= failed(line_.append("%s", escaped.c_str()));
        }
        textEnd_ = line_.size();
        errors_ |= failed(line_.append("\r\n"));
    }

    std::string_view text() const {
        return std::string_view(line_.data() + textStart_, line_.size() - textStart_);
    }
    std::string_view shownText() const {
        return std::string_view(line_.data() + textStart_, textEnd_ - textStart_);
    }
    const char* data() const { return line_.data(); }
    std::size_t size() const { return line_.size(); }
    int errors() const { return errors_; }

  private:
    LineBuffer line_;
    std::size_t textStart_ = 0;
    std::size_t textEnd_ = 0;
    int errors_ = 0;
};

}  // namespace

Logger::~Logger() {
    closeLog();
}

void Logger::configure(const char* path, const char* tag, std::uint16_t flags) {
    closeLog();
    if (path != nullptr) {
        BoundedCopy(logPath_, path, sizeof logPath_);
        refusal_ = PlantedRefusal::none;
        refusalTold_ = false;
    }
    if (tag != nullptr) {
        BoundedCopy(logTag_, tag, sizeof logTag_);
    }
    if (flags != 0) {
        logFlags_ = flags;
    }
}

int Logger::openLog() {
    if (logHandle_ != -1) {
        return 0;
    }
    // A file taken out of its place while we waited for its lock (another
    // copy made it private) gets no line: the path names the one to write.
    for (int opens = 0;; ++opens) {
        logHandle_ = private_ ? openSharedFile(logPath_, kLogAccess | ACCESS_KEEP_PRIVATE,
                                               SHARE_DENY_NONE, PERMISSION_PRIVATE)
                              : openSharedFile(logPath_, kLogAccess, SHARE_DENY_NONE,
                                               PERMISSION_READ | PERMISSION_WRITE);
        if (logHandle_ == -1) {
            if (openRefusedAsPlanted() != PlantedRefusal::none) {
                refusal_ = openRefusedAsPlanted();
            }
            return -1;
        }
        waitForLock();
        if (opens >= kReopens || !fileRemoved(logHandle_)) {
            break;
        }
        closeLog();
    }
    if (private_) {
        keepFromOthers(logHandle_);
    }
    return 0;
}

void Logger::waitForLock() {
    // Another copy holds the lock for one line; anyone else who may read the
    // file may hold it for ever. So the wait is bounded, the line is written
    // all the same after it, and while the lock stays taken the next lines do
    // not wait again.
    for (int waits = strangerHoldsLock_ ? kLockWaits : 0;; ++waits) {
        if (lockHandle(logHandle_, kLogAccess, SHARE_DENY_WRITE) == 0) {
            strangerHoldsLock_ = false;
            return;
        }
        if (!openRefusedByLock()) {
            return;  // a file system without locks
        }
        if (waits >= kLockWaits || stopRequested()) {
            strangerHoldsLock_ = waits >= kLockWaits;
            return;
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
    const MessageLine line(format[0], timestamp, logTag_, format + 1, arguments);
    return writeLine(line.data(), line.size(), line.errors());
}

int Logger::writeLine(const char* line, std::size_t size, int errors) {
    if (logPath_[0] == '\0') {
        return 0;
    }
    if (openLog() != 0) {
        return -1;
    }
    // One write, so that no reader or second writer ever sees half a line;
    // a line that does not fit on the disk leaves the file as it was.
    errors |= failed(appendWhole(logHandle_, line, size) == 0);
    int after = 0;
    if (logFlags_ & LOG_CLOSE_EACH) {
        after = closeLog();
    } else if ((logFlags_ & LOG_NO_FLUSH) == 0) {
        after = flushLog();
    }
    return worse(errors, after);
}

namespace {

// The echo of one message: the prefix items that `flags` asks for, then its
// text as the log shows it. Gives 0, 1 when a write failed, -1 when the flush did.
int echoLine(std::FILE* stream, std::uint16_t flags, const char* tag, const char* timestamp,
             char messageClass, const MessageLine& line) {
    int errors = line.errors();
    if (flags & ECHO_CLASS)
        errors |= failed(std::fprintf(stream, "%c ", messageClass) >= 0);
    if (flags & ECHO_DATE)
        errors |= failed(std::fprintf(stream, "%.6s ", timestamp) >= 0);
    if (flags & ECHO_TIME)
        errors |= failed(std::fprintf(stream, "%.8s ", timestamp + 7) >= 0);
    if (flags & ECHO_TAG)
        errors |= failed(std::fprintf(stream, "%.4s ", tag) >= 0);
    const std::string_view text = line.shownText();
    errors |= failed(std::fwrite(text.data(), 1, text.size(), stream) == text.size());
    errors |= failed(std::fputc('\n', stream) != EOF);
    return worse(errors, std::fflush(stream) == 0 ? 0 : -1);
}

// echoLine of a message formatted here.
int echoFormatted(std::FILE* stream, std::uint16_t flags, const char* tag, const char* timestamp,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));
int echoFormatted(std::FILE* stream, std::uint16_t flags, const char* tag, const char* timestamp,
                  const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const MessageLine line(format[0], timestamp, tag, format + 1, arguments);
    va_end(arguments);
    return echoLine(stream, flags, tag, timestamp, format[0], line);
}

}  // namespace

int Logger::tellRefusal(std::FILE* echoStream, const char* timestamp) {
    if (refusal_ == PlantedRefusal::none || refusalTold_) {
        return 0;
    }
    refusalTold_ = true;
    // The console alone: the log is the file that is not written.
    return echoFormatted(echoStream, logFlags_, logTag_, timestamp, " Log File Not Written: %s: %s",
                         logPath_, refusalReason(refusal_));
}

int Logger::logMessage(std::FILE* echoStream, const char* format, ...) {
    if (format == nullptr || format[0] == '\0') {
        return 0;
    }
    char timestamp[TIMESTAMP_SIZE];
    formatTimestamp(currentTime(), timestamp);
    std::va_list arguments;
    va_start(arguments, format);
    const MessageLine line(format[0], timestamp, logTag_, format + 1, arguments);
    va_end(arguments);
    int result = writeLine(line.data(), line.size(), line.errors());
    if (echoStream != nullptr) {
        // Above the first message that the log did not get.
        result = worse(result, tellRefusal(echoStream, timestamp));
        result =
            worse(result, echoLine(echoStream, logFlags_, logTag_, timestamp, format[0], line));
    }
    return result;
}

}  // namespace tempolet
