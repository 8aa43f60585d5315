#pragma once
// The lines of a file, the last first, read a piece at a time from its end,
// so that a file grown for years costs time but no memory: a log read for the
// times it was down, a record file for its last runs.

#include <string.h>
#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tempolet {

class FileReader;

// Reads `size` bytes at `offset` of a file into `buffer`; gives the bytes
// read, fewer only at the file's end or when a read failed.
using ReadAt = std::size_t (*)(void* context, std::uint64_t offset, char* buffer, std::size_t size);

// ReadAt of an open FileReader (the context).
std::size_t readFileAt(void* file, std::uint64_t offset, char* buffer, std::size_t size);

// One line of the file.
struct BackwardLine {
    // Without its line feed; of a line longer than the longest, only its
    // first byte.
    std::string_view text;
    std::uint64_t offset = 0;  // where it starts in the file
    bool ended = true;         // its line feed is there (not so a last line being written)
    bool tooLong = false;      // longer than the longest line read
};

class BackwardLines {
  public:
    // The lines of a file of `size` bytes read through `read`, in pieces of
    // `pieceSize`; of a line longer than `longest` bytes only its first byte is
    // given.
    BackwardLines(ReadAt read, void* context, std::uint64_t size, std::size_t pieceSize,
                  std::size_t longest);
    // The same of an open file, as far as it was when it was opened.
    BackwardLines(FileReader& file, std::size_t pieceSize, std::size_t longest);

    // The line before the one given last (the last line first); false when
    // there is none: at the file's start, at the floor, or when a piece could
    // not be read whole (the file was cut meanwhile). `line` is valid until
    // the next call.
    bool next(BackwardLine& line) {
        // Most lines start in what is held already.
        const void* feed = reading_ ? memrchr(text_.data(), '\n', held_) : nullptr;
        if (feed == nullptr && !findFeed(feed)) {
            done_ = true;
            reading_ = false;
            return false;
        }
        give(feed, line);
        return true;
    }

    // Reads nothing before `offset` from now on: a line that does not start
    // after it (unless it starts the file) is not given. It may only go down.
    void setFloor(std::uint64_t offset) { floor_ = offset; }
    // Whether the reading ended at the floor, short of the file's start.
    bool stoppedAtFloor() const { return stoppedAtFloor_; }

  private:
    // The line feed before the line to give (null when it starts the file),
    // reading more as it takes; false when the reading ends short of it.
    bool findFeed(const void*& feed);
    // Gives the line after `feed` and steps to the one before it.
    void give(const void* feed, BackwardLine& line) {
        const std::size_t at =
            feed != nullptr
                ? static_cast<std::size_t>(static_cast<const char*>(feed) - text_.data()) + 1
                : 0;
        const std::uint64_t start = low_ + at;
        const std::uint64_t length = lineEnd_ - start;
        line.offset = start;
        line.ended = lineEnded_;
        line.tooLong = length > longest_;
        line.text = std::string_view(text_.data() + at,
                                     line.tooLong ? 1 : static_cast<std::size_t>(length));
        done_ = start == 0;
        reading_ = !done_;
        held_ = at > 0 ? at - 1 : 0;
        lineEnd_ = start - (start > 0 ? 1 : 0);
        lineEnded_ = true;
    }
    bool begin();
    bool readMore(bool skipping);

    ReadAt read_;
    void* context_;
    std::uint64_t size_;
    std::size_t pieceSize_;
    std::size_t longest_;
    std::uint64_t floor_ = 0;
    bool stoppedAtFloor_ = false;
    bool begun_ = false;
    bool done_ = false;
    bool reading_ = false;   // begun, and not done
    std::uint64_t low_;      // where in the file `text_` starts
    std::string text_;       // what is held of the file, from `low_`
    std::size_t held_ = 0;   // of it, the bytes of the line to give next (or its end)
    std::uint64_t lineEnd_;  // where the next line to give ends (its line feed)
    bool lineEnded_ = true;  // whether a line feed is at `lineEnd_`
};

}  // namespace tempolet
