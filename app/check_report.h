#pragma once
// The reports of tempolet-check on single lines of an event file.

#include <cstdint>
#include <string>
#include <vector>

#include "app/scheduler_config.h"

namespace tempolet {

// One report, e.g. "Line 7, Unknown statement: Foo bar".
struct LineReport {
    std::uint32_t line;
    std::string text;
};

// Reads the event file at `path` into the fresh `config` with the scheduler's
// own loader, logging nothing and creating no file, and gives in `reports`,
// ordered by line, every bad line the loader reports and every loaded event
// that can never run. Gives 0, or -1 when the file cannot be opened.
int checkEventFile(SchedulerConfig& config, const char* path, std::vector<LineReport>& reports);

// The line number and the delivered text of every event line that loads, in
// file order; empty when the file cannot be opened.
std::vector<LineReport> loadedEventLines(const char* path);

}  // namespace tempolet
