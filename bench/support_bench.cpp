// The event-file reader's throughput with %NAME% expansion, and the cost of
// one logged message with the program's flags (open, write, close each time).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "eventfile/config_reader.h"
#include "log/logger.h"

namespace tempolet {
namespace {

std::string benchFile(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// Each event line mixes quotes, tabs, %NAME% references, a doubled percent sign and a trailing
// comment, so the reader meets all of these throughout the file.
void writeEventFile(const std::string& path, int lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "; generated for the benchmark\r\n";
    out << "LogFile %TPLT_BENCH_DIR%/tempolet.log\r\n";
    for (int i = 0; i < lines; ++i) {
        // The minute cycles through 0 to 59 without padding: event 65 is written as 12:5.
        out << "\"Backup " << i << "\"\tMon Tue Wed\t12:" << (i % 60)
            << "  \"%TPLT_BENCH_DIR%/jobs/run.sh %%1 %tplt_bench_user%\"  V   ; nightly\r\n";
    }
}

void BM_ConfigReaderLines(benchmark::State& state) {
    setenv("TPLT_BENCH_DIR", "/srv/tempolet/data", 1);
    setenv("TPLT_BENCH_USER", "operator", 1);
    const int lines = static_cast<int>(state.range(0));
    std::string path = benchFile("tempolet_bench_events");
    writeEventFile(path, lines);
    std::int64_t delivered = 0;
    // Each pass builds, opens, drains and closes its own reader, so the measured time includes
    // opening the file; writing it stays outside.
    for (auto _ : state) {
        ConfigReader reader(512);
        if (reader.open(path.c_str()) != 0) {
            // The library wants the loop left after SkipWithError; the break still reaches the
            // removal of the file below.
            state.SkipWithError("cannot open the event file");
            break;
        }
        for (const char* line = reader.nextLine(); line != nullptr; line = reader.nextLine()) {
            benchmark::DoNotOptimize(line);
            ++delivered;
        }
        reader.close();
    }
    // Counts lines over all passes, so the reported rate is lines per second, not files.
    state.SetItemsProcessed(delivered);
    std::filesystem::remove(path);
}
BENCHMARK(BM_ConfigReaderLines)->Arg(10000);

void BM_LogMessageFlags17(benchmark::State& state) {
    std::string path = benchFile("tempolet_bench.log");
    std::filesystem::remove(path);
    // Whatever the logger writes to this stream is discarded, which keeps terminal speed out of
    // the timing.
    std::FILE* echo = std::fopen("/dev/null", "w");
    Logger logger;
    logger.configure(nullptr, nullptr, 17);
    logger.configure(path.c_str(), "TPLT", 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            logger.logMessage(echo, " Executing %s", "/srv/tempolet/jobs/run.sh nightly"));
    }
    state.SetItemsProcessed(state.iterations());
    std::fclose(echo);
    std::filesystem::remove(path);
}
BENCHMARK(BM_LogMessageFlags17);

}  // namespace
}  // namespace tempolet
