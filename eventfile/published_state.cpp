#include "eventfile/published_state.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/memory_file.h"
#include "schedule/event_identity.h"

namespace tempolet {
namespace {

constexpr std::string_view kHeadLine = "tempolet-state 1\n";
static_assert(kHeadLine.size() == kRunningLineOffset);

constexpr char kHexDigits[] = "0123456789abcdef";

// An event's name at its longest: the running line has room for no more.
constexpr std::size_t kLongestName = sizeof(Event::name) - 1;

// The moments a scheduler writes lie from 1970 to the end of 9999 (UTC):
// another is no clock's, and no calendar below shows it.
bool plausibleMoment(std::time_t moment) {
    return moment >= 0 && moment <= 253402300799;
}

std::string hexOf(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 15];
    }
    return text;
}

int hexDigit(char c) {
    const char* at = c != '\0' ? std::strchr(kHexDigits, c) : nullptr;
    return at != nullptr ? static_cast<int>(at - kHexDigits) : -1;
}

// A cursor over the text, line by line; each read gives false when the text
// does not have what it wants.
class StateReader {
  public:
    explicit StateReader(std::string_view text) : text_(text) {}

    // The next line, without its line feed; false at the end of the text or
    // on a last line without one (a text not wholly written).
    bool line(std::string_view& line) {
        const std::size_t feed = text_.find('\n', at_);
        if (feed == std::string_view::npos) {
            return false;
        }
        line = text_.substr(at_, feed - at_);
        at_ = feed + 1;
        return true;
    }

    // A line that starts with `word` and a blank: the rest in `rest`.
    bool field(std::string_view word, std::string_view& rest) {
        std::string_view whole;
        if (!line(whole) || whole.size() <= word.size() || !whole.starts_with(word) ||
            whole[word.size()] != ' ') {
            return false;
        }
        rest = whole.substr(word.size() + 1);
        return true;
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// Takes the decimal number at the start of `text`, and the blank after it
// unless it ends the text.
template <typename Number>
bool takeNumber(std::string_view& text, Number& value) {
    const bool negative = std::is_signed_v<Number> && !text.empty() && text[0] == '-';
    const std::uint64_t most = static_cast<std::uint64_t>(std::numeric_limits<Number>::max());
    std::uint64_t magnitude = 0;
    std::size_t used = negative ? 1 : 0;
    for (; used < text.size() && text[used] >= '0' && text[used] <= '9'; ++used) {
        const auto digit = static_cast<std::uint64_t>(text[used] - '0');
        if (magnitude > (most - digit) / 10) {
            return false;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (used == (negative ? 1u : 0u) || (used < text.size() && text[used] != ' ')) {
        return false;
    }
    value = negative ? static_cast<Number>(-static_cast<std::int64_t>(magnitude))
                     : static_cast<Number>(magnitude);
    text.remove_prefix(used < text.size() ? used + 1 : used);
    return true;
}

bool takeIdentity(std::string_view text, std::uint64_t& value) {
    if (text.size() != 16) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) {
            return false;
        }
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return true;
}

bool takeHexText(std::string_view text, std::string& bytes) {
    if (text.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes += static_cast<char>(high << 4 | low);
    }
    return true;
}

// "running -", or "running SINCE NUMBER scheduled|by-hand NAME", blanks after.
bool takeRunning(std::string_view rest, RunningEvent& running) {
    rest = rest.substr(0, rest.find_last_not_of(' ') + 1);
    running = RunningEvent{};
    if (rest == "-") {
        return true;
    }
    std::string_view how;
    running.running = true;
    if (!takeNumber(rest, running.since) || !plausibleMoment(running.since) ||
        !takeNumber(rest, running.number) || running.number == 0) {
        return false;
    }
    how = rest.substr(0, rest.find(' '));
    running.scheduled = how == "scheduled";
    if (!running.scheduled && how != "by-hand") {
        return false;
    }
    rest.remove_prefix(how.size());
    return rest.empty() || (rest[0] == ' ' && takeHexText(rest.substr(1), running.name) &&
                            running.name.size() <= kLongestName);
}

bool takeFile(std::string_view rest, FileStamp& file) {
    return takeNumber(rest, file.device) && takeNumber(rest, file.inode) &&
           takeNumber(rest, file.size) && takeNumber(rest, file.modifiedSeconds) &&
           takeNumber(rest, file.modifiedNanoseconds) && rest.empty();
}

bool takeEvents(StateReader& reader, std::size_t textSize, std::vector<std::uint64_t>& events) {
    std::string_view rest;
    std::uint64_t count = 0;
    // Each identity takes 17 bytes: a count that the text cannot hold is no count.
    if (!reader.field("events", rest) || !takeNumber(rest, count) || !rest.empty() ||
        count > textSize / 17) {
        return false;
    }
    events.clear();
    events.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string_view line;
        std::uint64_t identity = 0;
        if (!reader.line(line) || !takeIdentity(line, identity)) {
            return false;
        }
        events.push_back(identity);
    }
    return true;
}

// The scheduler's memory file, made at its first load; never closed, so
// that it lasts exactly as long as the process.
MemoryFile& stateFile() {
    static MemoryFile file;
    return file;
}

// The text up to the identities of `count` events.
std::string stateHead(const PublishedState& state, std::size_t count) {
    const FileStamp& file = state.file;
    char settings[24];
    std::snprintf(settings, sizeof settings, "%016" PRIx64, state.settings);
    return std::string(kHeadLine) + formatRunningLine(state.running) + "read " +
           std::to_string(static_cast<std::int64_t>(state.readAt)) + " " +
           std::to_string(state.generation) + "\nfile " + std::to_string(file.device) + " " +
           std::to_string(file.inode) + " " + std::to_string(file.size) + " " +
           std::to_string(file.modifiedSeconds) + " " + std::to_string(file.modifiedNanoseconds) +
           "\nsettings " + settings + "\nevents " + std::to_string(count) + "\n";
}

void appendIdentityLine(std::uint64_t identity, std::string& text) {
    char line[17];
    for (int digit = 15; digit >= 0; --digit, identity >>= 4) {
        line[digit] = kHexDigits[identity & 15];
    }
    line[16] = '\n';
    text.append(line, sizeof line);
}

std::string stateEnd(std::uint64_t generation) {
    return "end " + std::to_string(generation) + "\n";
}

// Writes a text into the memory file from its start, in pieces, then cuts
// the file to it; a failed write leaves the rest unwritten.
class StateWriter {
  public:
    explicit StateWriter(MemoryFile& file) : file_(file) {}
    void add(std::string_view text) {
        piece_ += text;
        if (piece_.size() >= kPieceSize) {
            flush();
        }
    }
    void addIdentity(std::uint64_t identity) {
        appendIdentityLine(identity, piece_);
        if (piece_.size() >= kPieceSize) {
            flush();
        }
    }
    void finish() {
        flush();
        if (ok_) {
            file_.truncateTo(offset_);
        }
    }

  private:
    static constexpr std::size_t kPieceSize = 64u << 10;
    void flush() {
        ok_ = ok_ && file_.writeAt(offset_, piece_) == 0;
        offset_ += piece_.size();
        piece_.clear();
    }
    MemoryFile& file_;
    std::string piece_;
    std::uint64_t offset_ = 0;
    bool ok_ = true;
};

}  // namespace

std::string formatRunningLine(const RunningEvent& running) {
    std::string line = "running ";
    if (!running.running) {
        line += "-";
    } else {
        line += std::to_string(static_cast<std::int64_t>(running.since)) + " " +
                std::to_string(running.number) + (running.scheduled ? " scheduled" : " by-hand");
        const std::string name = hexOf(running.name.substr(0, kLongestName));
        if (!name.empty()) {
            line += " " + name;
        }
    }
    line.resize(kRunningLineSize - 1, ' ');
    return line + "\n";
}

std::string formatPublishedState(const PublishedState& state) {
    std::string text = stateHead(state, state.events.size());
    text.reserve(text.size() + 17 * state.events.size() + 32);
    for (const std::uint64_t event : state.events) {
        appendIdentityLine(event, text);
    }
    return text + stateEnd(state.generation);
}

int parsePublishedState(std::string_view text, PublishedState& state) {
    StateReader reader(text);
    std::string_view line;
    std::string_view rest;
    if (!text.starts_with(kHeadLine) || !reader.line(line) || !reader.field("running", rest) ||
        rest.size() != kRunningLineSize - 1 - 8 || !takeRunning(rest, state.running)) {
        return -1;
    }
    if (!reader.field("read", rest) || !takeNumber(rest, state.readAt) ||
        !plausibleMoment(state.readAt) || !takeNumber(rest, state.generation) || !rest.empty() ||
        !reader.field("file", rest) || !takeFile(rest, state.file) ||
        !reader.field("settings", rest) || !takeIdentity(rest, state.settings) ||
        !takeEvents(reader, text.size(), state.events)) {
        return -1;
    }
    // The end of another load's text than the beginning: read while written.
    std::uint64_t generation = 0;
    return reader.field("end", rest) && takeNumber(rest, generation) && rest.empty() &&
                   generation == state.generation
               ? 0
               : -1;
}

void publishLoad(const SchedulerConfig& config, const FileStamp& file, std::time_t readAt) {
    static std::uint64_t loads = 0;
    MemoryFile& memory = stateFile();
    if (memory.create(kPublishedStateName) < 0) {
        return;
    }
    PublishedState state;
    state.readAt = readAt;
    state.generation = ++loads;
    state.file = file;
    state.settings = settingsIdentity(config.batchFilePath, config.logger.logPath());
    std::size_t count = 0;
    for (const Event* event = config.events.head(); event != nullptr; event = event->next) {
        ++count;
    }
    // Written a piece at a time, so that a million events cost the scheduler
    // no text of their own.
    StateWriter writer(memory);
    writer.add(stateHead(state, count));
    for (const Event* event = config.events.head(); event != nullptr; event = event->next) {
        writer.addIdentity(eventIdentity(*event));
    }
    writer.add(stateEnd(state.generation));
    writer.finish();
}

void publishRunStart(std::uint32_t number, const char* name, std::time_t since, bool scheduled) {
    if (stateFile().isOpen()) {
        stateFile().writeAt(kRunningLineOffset,
                            formatRunningLine(RunningEvent{true, number, since, scheduled, name}));
    }
}

void publishRunEnd() {
    if (stateFile().isOpen()) {
        stateFile().writeAt(kRunningLineOffset, formatRunningLine(RunningEvent{}));
    }
}

}  // namespace tempolet
