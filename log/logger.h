#pragma once
// The log file and its echo: every message is a format whose first character
// is its class; each becomes one time-stamped line in the log file and one
// line on the echo stream. A log that is refused as another user's (see
// ACCESS_REFUSE_PLANTED) is said so on the echo stream, once for each path it
// is given: " Log File Not Written: PATH: REASON", a line of the echo alone.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/shared_file.h"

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
    // flags 0, leaves that setting unchanged. A path given is told anew when
    // it is refused.
    void configure(const char* path, const char* tag, std::uint16_t flags);
    // From now on the messages hold %NAME% values: the log, this one and any
    // named later, is kept from other users. A new one is made 0600; one of
    // ours that others may read loses their read bits; another user's, or
    // root's that others may read, is refused (ACCESS_KEEP_PRIVATE).
    void keepPrivate() { private_ = true; }
    bool keptPrivate() const { return private_; }
    // 0 when open (already or now), -1 when the file cannot be opened. While
    // another process holds the file's lock (another copy, for its own
    // message), waits for it a second at most, less when a stop is requested,
    // and then opens it without the lock. In a directory that other users may
    // write, a last symbolic link, or a file of another user, is not opened.
    // A refusal of that kind is kept for the echo of the next message.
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
    // null), after the notice of a refused log when it is not yet told.
    // Gives 0 when all went well.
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
    // The notice of a refused log, on `echoStream`, once; gives the echo's result.
    int tellRefusal(std::FILE* echoStream, const char* timestamp);

    int logHandle_ = -1;              // the open log file, -1 for none
    bool strangerHoldsLock_ = false;  // the last wait for the lock ran out
    bool private_ = false;            // the messages hold %NAME% values
    // Why the log path was last refused as another user's, and whether the
    // echo has said so.
    PlantedRefusal refusal_ = PlantedRefusal::none;
    bool refusalTold_ = false;
    char logPath_[260] = {};
    char logTag_[5] = {};
    std::uint16_t logFlags_ = 0;
};

}  // namespace tempolet
