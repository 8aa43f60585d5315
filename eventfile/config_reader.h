#pragma once
// The event file's line reader: comments cut, tabs made blanks, trailing
// blanks dropped, %NAME% references expanded, empty lines skipped, physical
// lines counted.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tempolet {

// A line of the file that the reader read in pieces, since it takes at most
// size - 1 characters at a time: what follows each cut is a line of its own.
struct CutLine {
    std::uint32_t line;          // lineNumber() of its first piece
    std::uint32_t physicalLine;  // its number in the file, line feeds counted, from 1
    std::uint32_t cuts;          // how often it was cut: it is read as cuts + 1 lines
    std::uint64_t firstCut;      // how many of its bytes (CRs too) stand before its first cut
    std::uint64_t lastCut;       // and before its last
};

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
    // With `keep`, the lines that are read in pieces are kept (cutLines).
    void keepCutLines(bool keep) { keepCuts_ = keep; }
    // Those met since open, in the order of the file; empty when not kept.
    const std::vector<CutLine>& cutLines() const { return cutLines_; }
    // Gives the close's result, or -1 when nothing is open.
    int close();

  private:
    void reset();
    bool readPhysicalLine();
    bool fillBlock();
    void noteCut();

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
    // Where the reading stands in the file's own lines, for the cut lines.
    std::uint32_t physicalLine_ = 1;
    std::uint64_t lineOffset_ = 0;  // bytes of that line taken so far
    bool cutPending_ = false;       // the last read ended full, before a line end
    std::uint64_t pendingOffset_ = 0;
    bool keepCuts_ = false;
    std::vector<CutLine> cutLines_;
    // The file is read a block at a time; lines are taken from the block.
    std::unique_ptr<char[]> block_;
    std::size_t blockStart_ = 0;  // the first byte not yet taken
    std::size_t blockEnd_ = 0;
};

}  // namespace tempolet
