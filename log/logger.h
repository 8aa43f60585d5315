#pragma once
// The log file and its echo: every message is a format whose first character
// is its class; each becomes one time-stamped line in the log file and one
// line on the echo stream.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tempolet {

inline constexpr std::uint16_t LOG_CLOSE_EACH = 1;  // close the file after every message
inline constexpr std::uint16_t LOG_NO_FLUSH = 2;    // keep it open, unflushed (bit 0 wins)
inline constexpr std::uint16_t ECHO_CLASS = 4;      // echo begins with the class character
inline constexpr std::uint16_t ECHO_DATE = 8;       // echo shows the date part
inline constexpr std::uint16_t ECHO_TIME = 16;      // echo shows the time part
inline constexpr std::uint16_t ECHO_TAG = 32;       // echo shows the tag

class Logger {
  public:
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Closes an open log file, then sets what is given: a null path or tag, or
    // flags 0, leaves that setting unchanged.
    void configure(const char* path, const char* tag, std::uint16_t flags);
    // 0 when open (already or now), -1 when the file cannot be opened. While
    // another process holds the file's lock (another copy, for its own
    // message), waits for it a second at most, less when a stop is requested,
    // and then opens it without the lock. In a directory that other users may
    // write, a last symbolic link, or a file of another user, is not opened.
    int openLog();
    // 0 when nothing is open, else the close's result.
    int closeLog();
    // Gives 0 and does nothing: every line reaches the file whole in its one
    // write, so nothing is ever left to flush.
    int flushLog();
    // Writes the log line of one message with one write; 0 with no log path,
    // -1 when the file cannot be opened or closed, 1 when the write failed.
    // A line that cannot be written whole (a full disk, a FIFO that nobody
    // empties) leaves the file as it was before it. Control bytes of the
    // message are written escaped (support/control_text.h), here and in the
    // echo.
    int writeEntry(const char* timestamp, const char* format, std::va_list arguments)
        __attribute__((format(printf, 3, 0)));
    // Writes one message to the log file and echoes it on `echoStream` (may be
    // null). Gives 0 when all went well.
    int logMessage(std::FILE* echoStream, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    const char* logPath() const { return logPath_; }
    const char* logTag() const { return logTag_; }
    std::uint16_t logFlags() const { return logFlags_; }

  private:
    void waitForLock();
    // The file half of a message whose line is formatted (`errors`: 1 when
    // formatting failed).
    int writeLine(const char* line, std::size_t size, int errors);

    int logHandle_ = -1;              // the open log file, -1 for none
    bool strangerHoldsLock_ = false;  // the last wait for the lock ran out
    char logPath_[260] = {};
    char logTag_[5] = {};
    std::uint16_t logFlags_ = 0;
};

}  // namespace tempolet
