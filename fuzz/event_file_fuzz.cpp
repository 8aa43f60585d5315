// Fuzzes the whole load of an event file: reader, expansion, statements,
// event lines, then the listing and the search over what was loaded.
// Input: two length bytes, the values of the variables FZA and Fzb (cut at a
// NUL, at most 255 bytes each), then the bytes of the event file.
//
// Invariants: the load ends and gives 0; it reports each line once, in
// order, and every complaint starts "Line N, "; the listing, the command walk
// and the reports of loaded events see the same number of events, each
// description at most 295 characters; the search ends. The checker gives a
// reason for every complaint, maps every event to its line, and writes every
// name as a JSON string in quotes, its quotes escaped, of printable ASCII and
// well-formed UTF-8. Put in the order of its times, the file keeps its bytes
// and its events.

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "check/analysis/complaints.h"
#include "check/analysis/warnings.h"
#include "check/check_json.h"
#include "check/check_reorder.h"
#include "check/check_report.h"
#include "eventfile/loader.h"
#include "platform/clock.h"

namespace {

std::string eventPath;
std::time_t now = 0;  // the time the search is given

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// What the loader reported: the complaints, the lines of the events loaded,
// and the line of the last report, which no report may come before.
struct Reports {
    unsigned complaints = 0;
    std::vector<std::uint32_t> loaded;
    std::uint32_t lastLine = 0;
};

void checkReport(void* context, const tempolet::LoadReport& report) {
    using tempolet::LoadReportKind;
    auto* reports = static_cast<Reports*>(context);
    check(report.line > reports->lastLine, "one report a line, in the order of the lines");
    reports->lastLine = report.line;
    const std::string text = tempolet::loadReportText(report);
    if (report.kind == LoadReportKind::eventLoaded) {
        check(text == "event loaded from line " + std::to_string(report.line),
              "a loaded event names its line");
        reports->loaded.push_back(report.line);
    } else if (report.kind != LoadReportKind::statementApplied) {
        check(text.starts_with("Line " + std::to_string(report.line) + ", "),
              "a complaint names its line");
        ++reports->complaints;
    }
}

// Takes a variable's value from the front of the input; an empty value
// removes the variable.
void setVariable(const char* name, const std::uint8_t*& data, std::size_t& size,
                 std::size_t length) {
    length = length < size ? length : size;
    std::string value(reinterpret_cast<const char*>(data), length);
    value.resize(std::strlen(value.c_str()));
    data += length;
    size -= length;
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
}

void writeFile(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(eventPath.c_str(), "wb");
    check(file != nullptr, "the event file can be written");
    check(std::fwrite(data, 1, size, file) == size, "the event file is written whole");
    std::fclose(file);
}

void checkLoaded(tempolet::SchedulerConfig& config, const Reports& reports) {
    tempolet::EventList& events = config.events;
    unsigned listed = 0;
    for (const char* line = events.describeEvent(tempolet::SELECT_FIRST, now); line != nullptr;
         line = events.describeEvent(tempolet::SELECT_NEXT, now)) {
        check(std::strlen(line) <= 295, "a description has at most 295 characters");
        ++listed;
    }
    unsigned walked = 0;
    for (const char* command = events.stepCommand(tempolet::SELECT_FIRST); command != nullptr;
         command = events.stepCommand(tempolet::SELECT_NEXT)) {
        ++walked;
    }
    check(listed == walked, "listing and command walk agree");
    check(listed == reports.loaded.size(), "each event is reported loaded");
    check(std::strlen(config.batchFilePath) < sizeof config.batchFilePath, "batch path fits");

    // Some years later everything matching is due, one event per call.
    now += 3 * 366 * 86400;
    for (int i = 0; i < 8; ++i) {
        if (events.takeDueEvent(now) == nullptr) {
            break;
        }
    }
    events.describeEvent(tempolet::SELECT_SEARCH_POSITION, now);
}

// Whether a well-formed UTF-8 sequence starts at `i` of `text`; moves `i`
// past it. A check of its own, not the escaping's: the value is decoded and
// held to its shortest form and to Unicode's range without surrogates.
bool wellFormedSequence(std::string_view text, std::size_t& i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF7 || text.size() - i < length) {
        return false;
    }
    std::uint32_t value = lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        value = value << 6 | (next & 0x3Fu);
    }
    static const std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    i += length;
    return value >= shortest[length] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// In quotes, with no raw control byte, no quote that a backslash does not
// escape, and nothing of 0x80 or more outside a well-formed UTF-8 sequence.
bool plainJsonString(const std::string& text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return false;
    }
    const std::string_view inside = std::string_view(text).substr(1, text.size() - 2);
    for (std::size_t i = 0; i < inside.size();) {
        const unsigned char c = static_cast<unsigned char>(inside[i]);
        if (c < 0x20 || c == 0x7F || c == '"' || (c == '\\' && i + 1 == inside.size())) {
            return false;
        }
        if (c >= 0x80) {
            if (!wellFormedSequence(inside, i)) {
                return false;
            }
        } else {
            i += c == '\\' ? 2 : 1;
        }
    }
    return true;
}

// Put in order, the file keeps its bytes (one line end may be added) and its events.
void checkReorder(const tempolet::CheckedFile& file, unsigned events) {
    std::ifstream in(eventPath, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string ordered;
    check(tempolet::reorderEventFile(raw, file, ordered), "the file read is the file ordered");
    std::array<std::size_t, 256> counts{};
    for (unsigned char c : ordered) {
        ++counts[c];
    }
    for (unsigned char c : raw) {
        check(counts[c]-- > 0, "no byte of the file is lost");
    }
    std::size_t added = 0;
    for (std::size_t c = 0; c < counts.size(); ++c) {
        check(counts[c] == 0 || c == '\r' || c == '\n', "only a line end is added");
        added += counts[c];
    }
    check(added <= 2, "one line end at most is added");
    writeFile(reinterpret_cast<const std::uint8_t*>(ordered.data()), ordered.size());
    tempolet::CheckedFile reread;
    check(tempolet::readCheckedFile(eventPath.c_str(), reread) == 0, "the ordered file reads");
    check(reread.eventLines.size() == events, "the ordered file has the same events");
}

void checkChecker(const Reports& reports) {
    tempolet::CheckedFile file;
    tempolet::LineWarnings lineWarnings;
    check(tempolet::readCheckedFile(eventPath.c_str(), file, tempolet::LineWarnings::visit,
                                    &lineWarnings) == 0,
          "the checker reads the file");
    const std::vector<tempolet::LineReport> complaints = tempolet::complaintsOf(file);
    for (const tempolet::LineReport& report : complaints) {
        check(!report.detail.empty(), "every complaint has its reason");
    }
    unsigned events = 0;
    unsigned neverRun = 0;
    for (const tempolet::Event* event = file.config->events.head(); event != nullptr;
         event = event->next) {
        check(plainJsonString(tempolet::jsonString(event->name)), "names are JSON strings");
        ++events;
        neverRun += tempolet::eventCanEverMatch(*event) ? 0 : 1;
    }
    check(complaints.size() == reports.complaints + neverRun,
          "the checker adds to the loader's reports the events that never run");
    check(events == file.eventLines.size(), "every event has its line");
    for (std::size_t i = 0; i < file.eventLines.size() && i < reports.loaded.size(); ++i) {
        check(file.eventLines.number(i) == reports.loaded[i], "each event has its own line");
    }
    checkReorder(file, events);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Memory-backed when possible: a file rewritten for every input would wait
    // on the disk.
    char pattern[] = "/dev/shm/tempolet-file-fuzz-XXXXXX";
    char fallback[] = "/tmp/tempolet-file-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr && mkdtemp(fallback) == nullptr) {
        std::perror("scratch directory");
        std::abort();
    }
    static std::string scratch = pattern[std::strlen(pattern) - 1] == 'X' ? fallback : pattern;
    eventPath = scratch + "/events.cfg";
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    });
    setenv("TZ", "UTC0", 1);
    tempolet::readZoneAgain();
    return 0;
}

// The lines read in pieces: one entry a line of the file, in its order, each
// cut after a full read of 511 characters (CRs besides).
void checkCuts(const std::vector<tempolet::CutLine>& cuts) {
    std::uint32_t physical = 0;
    std::uint32_t shift = 0;
    for (const tempolet::CutLine& cut : cuts) {
        check(cut.physicalLine > physical, "one entry a line, in the order of the file");
        check(cut.line == cut.physicalLine + shift, "each cut makes one line more");
        check(cut.cuts >= 1 && cut.firstCut >= 511 &&
                  cut.lastCut >= cut.firstCut + 511u * (cut.cuts - 1),
              "a cut follows a full read");
        physical = cut.physicalLine;
        shift += cut.cuts;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t lengthA = data[0];
    const std::size_t lengthB = data[1];
    data += 2;
    size -= 2;
    setVariable("FZA", data, size, lengthA);
    setVariable("Fzb", data, size, lengthB);
    writeFile(data, size);

    now = 1704067200;  // 2024-01-01 00:00 UTC
    tempolet::SchedulerConfig config;
    Reports reports;
    std::vector<tempolet::CutLine> cuts;
    check(tempolet::readEventFile(config, eventPath.c_str(), checkReport, &reports, false, &cuts) ==
              0,
          "an existing file loads");
    checkCuts(cuts);
    checkLoaded(config, reports);
    checkChecker(reports);
    return 0;
}
