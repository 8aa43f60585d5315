// Fuzzes the reading of a record file from its end, and of its record lines.
// Input: one byte that picks the size of the pieces read (1 to 64 bytes), then
// the file's bytes.
//
// Invariants:
// - the lines read backwards, in pieces of any size, are exactly those a
//   forward split finds (ended by a line feed, not empty, not starting with a
//   blank, not longer than kLongestRecordLine), last first;
// - a line that parses as a record line has a start that reads back as the
//   time it was written from, and each of its words, quoted again as
//   tempolet-run quotes it, reads back as itself (a decoded $'\n' is a line
//   feed of the word, not of the line);
// - once the note that the end of the file asks for is appended, the file
//   asks for none: notes never pile up, and a cut is always marked.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_reader.h"
#include "records/record_line.h"
#include "records/record_scan.h"
#include "run/run_record.h"

namespace {

using tempolet::kLongestRecordLine;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::vector<std::string> forwardLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t feed = text.find('\n'); feed != std::string_view::npos;
         start = feed + 1, feed = text.find('\n', start)) {
        const std::string_view line = text.substr(start, feed - start);
        if (!line.empty() && line[0] != ' ' && line.size() <= kLongestRecordLine) {
            lines.emplace_back(line);
        }
    }
    return lines;
}

tempolet::Visit collect(void* context, const tempolet::ScannedLine& line) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(line.text);
    return tempolet::Visit::other;
}

void checkParsed(const std::string& line) {
    tempolet::RecordLine record;
    if (tempolet::parseRecordLine(line, record) != 0) {
        return;
    }
    std::time_t start = 0;
    check(tempolet::parseRecordTime(line.substr(0, 24), start) == 0 && start == record.start,
          "the start reads back as written");
    for (const std::string& word : record.words) {
        std::size_t hash = 0;
        bool open = false;
        const std::vector<std::string> again =
            tempolet::splitShellWords(tempolet::quoteWord(word.c_str()), &hash, &open);
        // A NUL ends the word that quoteWord is handed.
        const std::string written = word.substr(0, word.find('\0'));
        check(!open && again.size() == 1 && again[0] == written,
              "a word quoted again reads back as itself");
    }
}

std::size_t readText(void* context, std::uint64_t offset, char* buffer, std::size_t size) {
    const std::string& text = *static_cast<const std::string*>(context);
    if (offset >= text.size()) {
        return 0;
    }
    return text.copy(buffer, size, offset);
}

void checkNotes(std::string text) {
    const tempolet::RecordFileEnd end = tempolet::recordFileEnd(readText, &text, text.size());
    if (!end.endsInLineFeed) {
        text += "\n";
    }
    if (!end.endsInLineFeed || end.lastCutUnmarked) {
        text += std::string(tempolet::RECORD_CUT_LINE) + "\n";
    }
    const tempolet::RecordFileEnd after = tempolet::recordFileEnd(readText, &text, text.size());
    check(after.endsInLineFeed && !after.lastCutUnmarked, "a note marks the cut once");
}

std::string scratchFile() {
    const char* directory = std::getenv("TMPDIR");
    std::string path = std::string(directory != nullptr ? directory : "/tmp") +
                       "/tempolet-record-fuzz-" + std::to_string(getpid());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    static const std::string path = scratchFile();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr, "the scratch file can be written");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);

    std::vector<std::string> backwards;
    tempolet::FileReader reader;
    check(reader.open(path.c_str()) == 0, "the file can be read");
    tempolet::scanRecordFile(reader, collect, &backwards, piece);
    std::vector<std::string> expected = forwardLines(text);
    check(backwards.size() == expected.size(), "as many lines as a forward split finds");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        check(backwards[i] == expected[expected.size() - 1 - i], "the same lines, last first");
        checkParsed(backwards[i]);
    }
    checkNotes(std::string(text));
    std::remove(path.c_str());
    return 0;
}
