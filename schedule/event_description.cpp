#include "schedule/event_description.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>

#include "schedule/keyword_tables.h"

namespace tempolet {
namespace {

// Columns: the rule begins after a name field of 20, the time after a field
// of 38, and the command field is at least 15 wide.
constexpr int kNameWidth = 20;
constexpr int kRuleEnd = 38;

// Appends to a fixed buffer; everything past its end is dropped.
class LineWriter {
  public:
    LineWriter(char* line, std::size_t size) : line_(line), size_(size) {
        if (size_ > 0) {
            line_[0] = '\0';
        }
    }

    [[gnu::format(printf, 2, 3)]] void print(const char* format, ...) {
        if (length_ + 1 >= size_) {
            return;
        }
        std::va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(line_ + length_, size_ - length_, format, args);
        va_end(args);
        if (written > 0) {
            length_ = std::min(length_ + static_cast<std::size_t>(written), size_ - 1);
        }
    }

    std::size_t length() const { return length_; }

  private:
    char* line_;
    std::size_t size_;
    std::size_t length_ = 0;
};

int fillTo(int width, std::size_t length) {
    return length < static_cast<std::size_t>(width) ? width - static_cast<int>(length) : 0;
}

// Writes the rows whose whole value lies within the remaining bits, in table
// order, separated by "|".
void writeKeywords(LineWriter& out, std::span<const KeywordRow> table, unsigned bits) {
    bool first = true;
    for (const KeywordRow& row : table) {
        if (bits == 0) {
            break;
        }
        if ((row.value & bits) == row.value) {
            out.print(first ? "%s" : "|%s", row.keyword);
            bits &= ~static_cast<unsigned>(row.value);
            first = false;
        }
    }
}

// Writes the numbers from..to whose bit is set, ascending, separated by "|".
void writeNumbers(LineWriter& out, std::uint32_t mask, int from, int to) {
    bool first = true;
    for (int n = from; n <= to; ++n) {
        if ((mask >> n) & 1u) {
            out.print(first ? "%d" : "|%d", n);
            first = false;
        }
    }
}

void writeRule(LineWriter& out, const Event& event) {
    if (event.weekdayMask != 0) {
        writeKeywords(out, weekdayNames, event.weekdayMask);
    }
    if (event.weekdayMask != 0 && event.dayMask != 0) {
        out.print("|");
    }
    writeNumbers(out, event.dayMask, 1, 31);
    if (event.weekMask != 0) {
        out.print(",");
        writeNumbers(out, event.weekMask, 1, 5);
    }
    if (event.monthMask != 0) {
        out.print("-");
        writeKeywords(out, monthNames, event.monthMask);
    }
}

}  // namespace

std::size_t formatEventDescription(const Event& event, char* line, std::size_t size) {
    LineWriter out(line, size);
    // The precisions keep a record whose text fields lack their NUL in bounds.
    const void* nameEnd = std::memchr(event.name, '\0', sizeof event.name - 1);
    const std::size_t nameLength =
        nameEnd != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(nameEnd) - event.name)
            : sizeof event.name - 1;
    out.print("\"%.39s\"%*s ", event.name, fillTo(kNameWidth, nameLength), "");
    writeRule(out, event);
    out.print("%*s %02d:%02d %-15.79s ", fillTo(kRuleEnd, out.length()), "", event.timeOfDay / 60,
              event.timeOfDay % 60, event.command);
    if (event.flags != 0) {
        writeKeywords(out, eventFlagNames, event.flags);
    }
    return out.length();
}

}  // namespace tempolet
