#include "support/backward_lines.h"

#include <string.h>

#include <algorithm>

#include "platform/file_reader.h"

namespace tempolet {

std::size_t readFileAt(void* file, std::uint64_t offset, char* buffer, std::size_t size) {
    return static_cast<FileReader*>(file)->readAt(offset, buffer, size);
}

BackwardLines::BackwardLines(ReadAt read, void* context, std::uint64_t size, std::size_t pieceSize,
                             std::size_t longest)
    : read_(read),
      context_(context),
      size_(size),
      pieceSize_(pieceSize),
      longest_(longest),
      low_(size),
      lineEnd_(size) {}

BackwardLines::BackwardLines(FileReader& file, std::size_t pieceSize, std::size_t longest)
    : BackwardLines(readFileAt, &file, file.size(), pieceSize, longest) {}

bool BackwardLines::findFeed(const void*& feed) {
    if (done_ || (!begun_ && !begin())) {
        return false;
    }
    while ((feed = memrchr(text_.data(), '\n', held_)) == nullptr && low_ > 0) {
        if (!readMore(lineEnd_ - low_ > longest_)) {
            return false;
        }
    }
    return true;
}

// The last piece: whether the file ends in a line feed, or in a line still
// being written.
bool BackwardLines::begin() {
    begun_ = true;
    if (size_ == 0 || !readMore(false)) {
        return false;
    }
    lineEnded_ = text_.back() == '\n';
    lineEnd_ -= lineEnded_ ? 1 : 0;
    held_ -= lineEnded_ ? 1 : 0;
    reading_ = true;
    return true;
}

// Puts the piece before what is held in front of it, and keeps of what was
// held what is not given yet (`skipping` a line too long to give: its first
// byte only). False at the floor, or when the piece cannot be read whole.
bool BackwardLines::readMore(bool skipping) {
    if (low_ <= floor_) {
        stoppedAtFloor_ = true;
        return false;
    }
    const std::uint64_t start = std::max(low_ > pieceSize_ ? low_ - pieceSize_ : 0, floor_);
    const std::size_t size = static_cast<std::size_t>(low_ - start);
    std::string piece(size, '\0');
    if (read_(context_, start, piece.data(), size) != size) {
        return false;
    }
    piece.append(text_, 0, skipping ? std::min<std::size_t>(held_, 1) : held_);
    held_ = piece.size();
    text_ = std::move(piece);
    low_ = start;
    return true;
}

}  // namespace tempolet
