#include "app/check_report.h"

#include <algorithm>
#include <cstdio>

#include "schedule/event_parser.h"
#include "support/config_reader.h"

namespace tempolet {
namespace {

// The loader's line buffer, so that long lines are cut into the same pieces.
constexpr std::uint32_t READER_SIZE = 512;

void collectReport(void* context, char /*messageClass*/, const char* text) {
    auto* reports = static_cast<std::vector<LineReport>*>(context);
    unsigned line = 0;
    if (std::sscanf(text, "Line %u", &line) != 1) {
        line = 0;
    }
    reports->push_back({line, text});
}

void reportNeverRuns(const EventList& events, const std::vector<LineReport>& lines,
                     std::vector<LineReport>& reports) {
    std::size_t index = 0;
    for (const Event* event = events.head(); event != nullptr; event = event->next, ++index) {
        if (eventCanEverMatch(*event)) {
            continue;
        }
        // The file would have to change between the two reads for an event to
        // have no line; it is then reported without one.
        LineReport where = index < lines.size() ? lines[index] : LineReport{0, event->name};
        reports.push_back({where.line, "Line " + std::to_string(where.line) +
                                           ", Event never runs: " + where.text});
    }
}

}  // namespace

std::vector<LineReport> loadedEventLines(const char* path) {
    std::vector<LineReport> lines;
    ConfigReader reader(READER_SIZE);
    if (reader.open(path) != 0) {
        return lines;
    }
    // The loader hands lines that begin with a double quote to the parser;
    // those the parser accepts are the events, in file order.
    EventList scratch;
    for (const char* line = reader.nextLine(); line != nullptr; line = reader.nextLine()) {
        if (line[0] == '"' && parseEventLine(scratch, line) == 0) {
            lines.push_back({reader.lineNumber(), line});
        }
    }
    reader.close();
    return lines;
}

int checkEventFile(SchedulerConfig& config, const char* path, std::vector<LineReport>& reports) {
    reports.clear();
    if (readEventFile(config, path, collectReport, &reports) != 0) {
        return -1;
    }
    reportNeverRuns(config.events, loadedEventLines(path), reports);
    std::stable_sort(reports.begin(), reports.end(),
                     [](const LineReport& a, const LineReport& b) { return a.line < b.line; });
    return 0;
}

}  // namespace tempolet
