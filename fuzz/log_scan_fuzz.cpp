// Fuzzes the reading of the scheduler's log for the times it was down.
// Input: one byte that picks the size of the pieces read (1 to 64 bytes), one
// that picks whether a scheduler runs now, then the log's bytes.
//
// Invariants:
// - the spans are the same whatever the size of the pieces read;
// - each ends no earlier than it begins, and only the first given (the last
//   in the log) may reach up to now.

#include <unistd.h>
#include <utime.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check/status/log_scan.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

struct Span {
    std::time_t from, to;
    bool stopped, untilNow, yearSure;
    bool operator==(const Span&) const = default;
};

bool collect(void* context, const tempolet::DownSpan& span) {
    static_cast<std::vector<Span>*>(context)->push_back(
        {span.from, span.to, span.stopped, span.untilNow, span.yearSure});
    return true;
}

std::vector<Span> spansOf(const std::string& path, tempolet::SchedulerNow scheduler,
                          std::size_t piece) {
    // 2024-03-08 12:00:00 UTC, after the log's last write.
    constexpr std::time_t kNow = 1709899200;
    std::vector<Span> spans;
    tempolet::DownSpanScan scan;
    check(tempolet::scanDownSpans(path.c_str(), kNow, scheduler, collect, &spans, scan, piece) == 0,
          "the log can be read");
    return spans;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    setenv("TZ", "UTC0", 1);
    const std::size_t piece = 1 + data[0] % 64;
    const auto scheduler = static_cast<tempolet::SchedulerNow>(data[1] % 3);
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    static const std::string path =
        std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
        "/tempolet-log-fuzz-" + std::to_string(getpid());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr, "the scratch file can be written");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    const utimbuf written{1709895600, 1709895600};
    utime(path.c_str(), &written);

    const std::vector<Span> spans = spansOf(path, scheduler, piece);
    check(spans == spansOf(path, scheduler, 1u << 20), "the same spans in pieces of any size");
    for (std::size_t i = 0; i < spans.size(); ++i) {
        check(spans[i].from <= spans[i].to, "a span ends no earlier than it begins");
        check(!spans[i].untilNow || i == 0, "only the last span reaches now");
    }
    std::remove(path.c_str());
    return 0;
}
