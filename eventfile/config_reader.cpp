#include "eventfile/config_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/environment.h"
#include "platform/shared_file.h"
#include "support/ascii_case.h"
#include "support/shared_open.h"
#include "support/token.h"

namespace tempolet {
namespace {

constexpr int kOpenRetries = 30;
constexpr char kCtrlZ = 0x1a;
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kMinNameLength = 2;
constexpr std::size_t kMaxNameLength = 79;

// Where the line's content ends: at its end, its LF, or the first semicolon
// outside double quotes (a comment). Tabs before that point become blanks.
std::size_t contentEnd(char* line) {
    bool inside = false;
    std::size_t i = 0;
    for (; line[i] != '\0' && line[i] != '\n'; ++i) {
        char c = line[i];
        if (c == '\t') {
            line[i] = ' ';
        } else if (c == '"') {
            i += stepOverQuote(line + i, inside) - 1;
        } else if (c == ';' && !inside) {
            break;
        }
    }
    return i;
}

// The bytes that end a run of ordinary characters in a physical read.
bool endsRun(char c) {
    return c == '\n' || c == '\r' || c == kCtrlZ;
}

// Ends the line at `end`, without the blanks before it.
void cutAt(char* line, std::size_t end) {
    while (end > 0 && line[end - 1] == ' ') {
        --end;
    }
    line[end] = '\0';
}

// Replaces line[at, at + removed) with `value`; false (line unchanged) when
// the result would exceed `limit` characters.
bool splice(char* line, std::size_t& length, std::size_t at, std::size_t removed, const char* value,
            std::size_t limit) {
    std::size_t added = std::strlen(value);
    if (length - removed + added > limit) {
        return false;
    }
    std::memmove(line + at + added, line + at + removed, length - at - removed + 1);
    std::memcpy(line + at, value, added);
    length = length - removed + added;
    return true;
}

// The value of the variable named by line[at, at + length), when the name is
// long enough and short enough to be one; null otherwise.
const char* referencedValue(const char* line, std::size_t length) {
    if (length < kMinNameLength || length > kMaxNameLength) {
        return nullptr;
    }
    char name[kMaxNameLength + 1];
    std::memcpy(name, line, length);
    name[length] = '\0';
    return lookupEnvironment(name);
}

// Whether line[0, length) can name a variable of the shell: a letter or '_',
// then letters, digits and '_'. Only such a reference that names none is
// worth a word: "%H:%M" in a date format names nothing.
bool isVariableName(const char* name, std::size_t length) {
    auto letter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    if (length == 0 || !letter(name[0])) {
        return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!letter(name[i]) && !isDigit(name[i])) {
            return false;
        }
    }
    return true;
}

// Expands %NAME% references in place. "%%" is one '%' that starts nothing; the
// closing '%' may be missing when a blank or the line's end closes the name.
// An inserted value is searched again, so its references expand too. A value
// that refers to itself, or two that refer to each other, would never end:
// a line gets at most `limit` substitutions (a line of `limit` characters
// cannot hold more real references than that), then the rest stays as written.
// With `unset`, the names of %NAME% references that name no variable are
// appended to it, each followed by a blank. Gives the number of references
// replaced.
std::size_t expandReferences(char* line, std::size_t limit, std::string* unset) {
    std::size_t length = std::strlen(line);
    std::size_t substitutions = 0;
    std::size_t position = 0;
    for (;;) {
        const char* percent = std::strchr(line + position, '%');
        if (percent == nullptr) {
            return substitutions;
        }
        std::size_t at = static_cast<std::size_t>(percent - line);
        if (line[at + 1] == '%') {
            std::memmove(line + at + 1, line + at + 2, length - at - 1);
            --length;
            position = at + 1;
            continue;
        }
        std::size_t nameLength = std::strcspn(line + at + 1, "% ");
        std::size_t reference = 1 + nameLength + (line[at + 1 + nameLength] == '%' ? 1 : 0);
        const char* value =
            substitutions < limit ? referencedValue(line + at + 1, nameLength) : nullptr;
        if (value != nullptr && splice(line, length, at, reference, value, limit)) {
            ++substitutions;
            position = at;
            continue;
        }
        const bool closed = line[at + 1 + nameLength] == '%';
        if (unset != nullptr && value == nullptr && closed && substitutions < limit &&
            nameLength >= kMinNameLength && isVariableName(line + at + 1, nameLength)) {
            unset->append(line + at + 1, nameLength).push_back(' ');
        }
        position = at + reference;
    }
}

}  // namespace

ConfigReader::ConfigReader(std::uint32_t size)
    : lineBuffer_(std::make_unique<char[]>(size > 0 ? size : 1)),
      tokenBuffer_(std::make_unique<char[]>(size > 0 ? size : 1)),
      size_(size > 0 ? size : 1),
      block_(std::make_unique<char[]>(kBlockSize)) {
    reset();
}

ConfigReader::~ConfigReader() {
    close();
}

void ConfigReader::reset() {
    fileStream_ = nullptr;
    lineBuffer_[0] = '\0';
    tokenBuffer_[0] = '\0';
    currentLine_ = nullptr;
    cursor_ = lineBuffer_.get();
    lineCount_ = 0;
    expanded_ = false;
    atEnd_ = false;
    blockStart_ = blockEnd_ = 0;
    physicalLine_ = 1;
    lineOffset_ = 0;
    cutPending_ = false;
    cutLines_.clear();
}

int ConfigReader::open(const char* path) {
    if (fileStream_ != nullptr) {
        return 1;
    }
    reset();
    // A device or pipe (/dev/zero behind a symlink) may never end, and the
    // load would never come back.
    fileStream_ = openSharedStream(path, "rt", SHARE_DENY_WRITE, kOpenRetries, ACCESS_REGULAR_ONLY);
    // Anyone who may read the file may hold its lock for ever: after the
    // bounded wait (or a stop request) the file is read all the same, so that
    // a reload never ends the schedule for a lock.
    if (fileStream_ == nullptr && openRefusedByLock()) {
        fileStream_ = openSharedStream(path, "rt", SHARE_DENY_NONE, 0, ACCESS_REGULAR_ONLY);
    }
    return fileStream_ != nullptr ? 0 : -1;
}

// Reads the next block of the file; false at its end or on a read error.
// A block cut short by the end of the (regular) file was the last: another
// read would only meet the end again.
bool ConfigReader::fillBlock() {
    blockStart_ = 0;
    blockEnd_ = std::feof(fileStream_) ? 0 : std::fread(block_.get(), 1, kBlockSize, fileStream_);
    return blockEnd_ > 0;
}

// A read that ended full, before a line end, was a cut when another read
// gives something: the line goes on. Called at the start of that read.
void ConfigReader::noteCut() {
    cutPending_ = false;
    if (!keepCuts_) {
        return;
    }
    if (!cutLines_.empty() && cutLines_.back().physicalLine == physicalLine_) {
        ++cutLines_.back().cuts;
        cutLines_.back().lastCut = pendingOffset_;
        return;
    }
    // The piece before the cut has been counted; it was the first of its line.
    cutLines_.push_back({lineCount_, physicalLine_, 1, pendingOffset_, pendingOffset_});
}

// One physical read, in text mode: up to and including the next LF, at most
// size - 1 characters; CR is dropped and Ctrl-Z ends the file. Ordinary
// characters are copied a run at a time, and what a line leaves stays in the
// block for the next read.
bool ConfigReader::readPhysicalLine() {
    std::size_t count = 0;
    char* line = lineBuffer_.get();
    bool lineEnd = false;
    while (!atEnd_ && count + 1 < size_) {
        if (blockStart_ == blockEnd_ && !fillBlock()) {
            atEnd_ = true;
            break;
        }
        const char* from = block_.get() + blockStart_;
        const std::size_t room = std::min(blockEnd_ - blockStart_, size_ - 1 - count);
        std::size_t run = 0;
        while (run < room && !endsRun(from[run])) {
            ++run;
        }
        std::memcpy(line + count, from, run);
        count += run;
        blockStart_ += run;
        lineOffset_ += run;
        if (run == room) {
            continue;  // the line is full, or the block is used up
        }
        const char c = from[run];
        ++blockStart_;
        if (c == kCtrlZ) {
            atEnd_ = true;
        } else if (c == '\r') {
            ++lineOffset_;
        } else {
            line[count++] = c;
            lineEnd = true;
            break;
        }
    }
    line[count] = '\0';
    if (count == 0) {
        return false;
    }
    if (cutPending_) {
        noteCut();
    }
    if (lineEnd) {
        ++physicalLine_;
        lineOffset_ = 0;
    } else {
        cutPending_ = count + 1 == size_;
        pendingOffset_ = lineOffset_;
    }
    return true;
}

const char* ConfigReader::nextLine() {
    currentLine_ = nullptr;
    unsetNames_.clear();
    while (fileStream_ != nullptr && readPhysicalLine()) {
        ++lineCount_;
        char* line = lineBuffer_.get();
        cutAt(line, contentEnd(line));
        unsetNames_.clear();
        expanded_ = expandReferences(line, size_ - 1, keepUnset_ ? &unsetNames_ : nullptr) > 0;
        const char* start = line;
        while (*start == ' ') {
            ++start;
        }
        cursor_ = start;
        if (*start != '\0') {
            currentLine_ = start;
            return start;
        }
    }
    return nullptr;
}

const char* ConfigReader::nextToken() {
    if (cursor_ == nullptr || *cursor_ == '\0') {
        return nullptr;
    }
    if (extractToken(cursor_, tokenBuffer_.get(), size_, 0, nullptr) < 0) {
        return nullptr;
    }
    return tokenBuffer_.get();
}

int ConfigReader::close() {
    if (fileStream_ == nullptr) {
        return -1;
    }
    int result = std::fclose(fileStream_) == 0 ? 0 : -1;
    fileStream_ = nullptr;
    return result;
}

}  // namespace tempolet
