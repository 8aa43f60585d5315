#pragma once
// One of our own output streams as the captured command's output reaches it:
// written without ever blocking, so that a reader that takes nothing (a full
// pipe nobody reads, a terminal stopped by Ctrl-S) cannot hold up the time
// limit or a stop signal. Only for the POSIX sources of platform/.

#include <cstddef>
#include <string>

namespace tempolet {

class OutputPassage {
  public:
    // For our stream `number` (1 or 2). A pipe or a terminal is opened again
    // through /proc, non-blocking on a description of our own (the one we
    // were given is shared with whoever started us); a socket is written with
    // MSG_DONTWAIT; a file is written as it is, since it never waits for a
    // reader.
    explicit OutputPassage(int number);
    ~OutputPassage();
    OutputPassage(const OutputPassage&) = delete;
    OutputPassage& operator=(const OutputPassage&) = delete;

    // Takes output for the stream and writes what the reader takes at once.
    void add(const char* data, std::size_t size);
    // Writes what waits, as much as the reader takes now.
    void push();
    // Gives up what still waits, counting it as not passed on.
    void drop();

    // The descriptor to poll for room while output waits; -1 when none waits.
    int waitingDescriptor() const;
    // Whether so much waits that the command should be held back, as a pipe
    // holds back its writer.
    bool full() const;
    // Bytes the reader did not take: dropped, or beyond what may wait.
    std::size_t dropped() const { return dropped_; }

  private:
    enum class Kind { file, socket, stream };

    std::size_t writeSome(const char* data, std::size_t size);

    int fd_;
    bool own_ = false;  // fd_ is our own description, closed here
    Kind kind_ = Kind::file;
    bool gone_ = false;  // a write failed for good: the reader went away
    std::string waiting_;
    std::size_t dropped_ = 0;
};

}  // namespace tempolet
