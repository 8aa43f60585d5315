/*
 * Carries a check from the arguments to the exit status. runCheckProgram parses the options and
 * gives them to runCheck, which loads the event file and then either leaves the rest to the export
 * or builds one text per section and writes them in a fixed order. An empty text stands for a
 * section with nothing to say and is dropped when writing.
 */
#include "app/check_program.h"

#include <memory>
#include <string>
#include <vector>

#include "app/check_calendar.h"
#include "app/check_export.h"
#include "app/check_report.h"
#include "app/check_schedule.h"
#include "platform/clock.h"
#include "schedule/event_description.h"

namespace tempolet {
namespace {

std::string reportSection(const std::vector<LineReport>& reports) {
    std::string text;
    for (const LineReport& report : reports) {
        text += report.text + "\n";
    }
    return text;
}

std::string settingsSection(const SchedulerConfig& config) {
    std::string text;
    if (config.logger.logPath()[0] != '\0') {
        text += std::string("LogFile: ") + config.logger.logPath() + "\n";
    }
    if (config.batchFilePath[0] != '\0') {
        text += std::string("BatchFile: ") + config.batchFilePath + "\n";
    }
    return text;
}

// The listing of ALT-S: each event's number and its description line. Made
// from the events alone: describing them through the list would position its
// search on the real clock.
std::string listingSection(const EventList& events) {
    std::string text;
    int number = 0;
    for (const Event* event = events.head(); event != nullptr; event = event->next) {
        char line[512];
        formatEventDescription(*event, line, sizeof line);
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%3d ", ++number);
        text += prefix;
        text += line;
        text += "\n";
    }
    return text;
}

std::string runsSection(const EventList& events, const CheckOptions& options) {
    std::time_t start = options.hasFrom ? options.from : currentTime();
    WalkEnd end = WalkEnd::stopped;
    std::string text;
    for (const ScheduledRun& run : nextRuns(events, start, options.nextCount, &end)) {
        text += formatRun(run) + "\n";
    }
    // The note follows whatever runs were found, so a request for 5 may give two runs and then
    // this line.
    if (end == WalkEnd::lastDate) {
        char line[80];
        std::snprintf(line, sizeof line,
                      "No runs after %d-12-31: later dates cannot be represented.\n", kLastYear);
        return text + line;
    }
    // Never empty, so a request for runs always gets an answer.
    return text.empty() ? "No runs ahead.\n" : text;
}

// Writes the non-empty sections with one blank line between them.
void writeSections(std::FILE* out, const std::vector<std::string>& sections) {
    bool first = true;
    for (const std::string& section : sections) {
        if (section.empty()) {
            continue;
        }
        // Written before a section rather than after it, so dropped ones leave no gap: "", "A\n",
        // "", "B\n" gives A, one blank line, B. This needs the section before to end in a line
        // feed.
        if (!first) {
            std::fputc('\n', out);
        }
        std::fputs(section.c_str(), out);
        first = false;
    }
}

}  // namespace

int runCheck(const CheckOptions& options, std::FILE* out, std::FILE* err) {
    auto config = std::make_unique<SchedulerConfig>();
    std::vector<LineReport> reports;
    // Fails only when the file cannot be opened; bad lines end up in `reports` and the check goes
    // on.
    if (checkEventFile(*config, options.eventPath, reports) != 0) {
        std::fprintf(err, "Cannot Open %s\n", options.eventPath);
        return CHECK_CANNOT_OPEN;
    }
    // An export takes over the output and the exit status; the sections below are then not built.
    if (wantsExport(options)) {
        return runExport(options, *config, reports, out, err);
    }
    std::vector<std::string> sections{reportSection(reports), settingsSection(*config),
                                      listingSection(config->events)};
    if (options.nextCount > 0) {
        sections.push_back(runsSection(config->events, options));
    }
    if (options.hasCalendar) {
        sections.push_back(
            renderCalendar(config->events, options.calendarYear, options.calendarMonth));
    }
    writeSections(out, sections);
    std::fflush(out);
    // The status rests on the reports alone: one bad line gives 1 even though the other events are
    // listed.
    return reports.empty() ? CHECK_CLEAN : CHECK_REPORTED;
}

int runCheckProgram(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    CheckOptions options;
    if (parseCheckOptions(argc, argv, options) != 0) {
        // The usage goes to `err`, so a reader of `out` gets nothing on a wrong command line.
        std::fputs(checkUsageText(), err);
        return CHECK_USAGE;
    }
    return runCheck(options, out, err);
}

}  // namespace tempolet
