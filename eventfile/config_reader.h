#pragma once
// The event file's line reader: comments cut, tabs made blanks, trailing
// blanks dropped, %NAME% references expanded, empty lines skipped, physical
// lines counted.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tempolet {

class ConfigReader {
  public:
    // Both buffers hold `size` bytes: lines and tokens of at most size - 1
    // characters (the loader passes 512).
    explicit ConfigReader(std::uint32_t size);
    ~ConfigReader();
    ConfigReader(const ConfigReader&) = delete;
    ConfigReader& operator=(const ConfigReader&) = delete;

    // Gives 0 when open, 1 when already open, -1 when the file cannot be
    // opened or is no regular file. A locked file is tried again once a
    // second, 30 times, until a stop is requested, and then opened without
    // the lock.
    int open(const char* path);
    // The next non-empty line from its first non-blank character, or null at
    // the end of the file. Valid until the next call.
    const char* nextLine();
    // The next token of the current line, or null at its end.
    const char* nextToken();
    std::uint32_t lineNumber() const { return lineCount_; }
    // Whether a %NAME% reference of the current line was replaced by a value.
    bool lineExpanded() const { return expanded_; }
    // With `keep`, each line delivered keeps the names of its %NAME%
    // references that name no variable and so stay as written.
    void keepUnsetNames(bool keep) { keepUnset_ = keep; }
    // Those names of the current line, each followed by a blank; empty when
    // there are none or they are not kept.
    const std::string& unsetNames() const { return unsetNames_; }
    // Gives the close's result, or -1 when nothing is open.
    int close();

  private:
    void reset();
    bool readPhysicalLine();
    bool fillBlock();

    std::FILE* fileStream_ = nullptr;
    std::unique_ptr<char[]> lineBuffer_;
    std::unique_ptr<char[]> tokenBuffer_;
    const char* currentLine_ = nullptr;
    const char* cursor_ = nullptr;
    std::uint32_t lineCount_ = 0;
    std::uint32_t size_;
    bool expanded_ = false;
    bool atEnd_ = false;  // end of the file, a Ctrl-Z byte or a read error was met
    bool keepUnset_ = false;
    std::string unsetNames_;
    // The file is read a block at a time; lines are taken from the block.
    std::unique_ptr<char[]> block_;
    std::size_t blockStart_ = 0;  // the first byte not yet taken
    std::size_t blockEnd_ = 0;
};

}  // namespace tempolet
