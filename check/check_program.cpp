#include "check/check_program.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/analysis/complaints.h"
#include "check/analysis/warnings.h"
#include "check/check_calendar.h"
#include "check/check_json.h"
#include "check/check_reorder.h"
#include "check/check_report.h"
#include "check/check_schedule.h"
#include "check/check_text.h"
#include "check/export/export.h"
#include "check/status/missed_runs.h"
#include "check/status/status.h"
#include "platform/error_text.h"
#include "platform/file_access.h"
#include "platform/input_copy.h"
#include "platform/shared_file.h"
#include "schedule/event_description.h"
#include "support/control_text.h"

namespace tempolet {
namespace {

constexpr const char* kProgram = "tempolet-check";

std::string settingsSection(const SchedulerConfig& config) {
    std::string text;
    if (config.logger.logPath()[0] != '\0') {
        text += "LogFile: " + escapeControls(config.logger.logPath()) + "\n";
    }
    if (config.batchFilePath[0] != '\0') {
        text += "BatchFile: " + escapeControls(config.batchFilePath) + "\n";
    }
    return text;
}

// The listing of ALT-S: each event's number and its description line. Made
// from the events alone: describing them through the list would position its
// search on the real clock. Written as it is made: at a million events the
// text would be as large as the events.
void writeListing(const EventList& events, std::FILE* out) {
    unsigned number = 0;
    std::string text;  // each line in the buffer of the one before
    for (const Event* event = events.head(); event != nullptr; event = event->next) {
        char description[512];
        formatEventDescription(*event, description, sizeof description);
        char digits[16];
        const std::size_t length =
            static_cast<std::size_t>(writeDigits(digits, ++number, 1) - digits);
        text.assign(length < 3 ? 3 - length : 0, ' ');  // as "%3d"
        text.append(digits, length);
        text += ' ';
        if (holdsControls(description)) {
            text += escapeControls(description);
        } else {
            text.append(description);
        }
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), out);
    }
}

// Writes each run to `out` as it is walked, a text line or a JSON object, so
// that no run is kept: a million of them would be held as text otherwise.
struct RunWriter {
    std::FILE* out;
    bool json;
    std::uint32_t left;
    std::size_t numberWidth;
    std::uint32_t written = 0;
    std::string line;  // each run's line in the buffer of the one before
};

bool writeRun(void* context, const ScheduledRun& run) {
    auto* writer = static_cast<RunWriter*>(context);
    writer->line.clear();
    if (writer->json) {
        appendRunJson(writer->line, run);
    } else {
        appendRun(writer->line, run, writer->numberWidth);
    }
    writer->line += '\n';
    std::fwrite(writer->line.data(), 1, writer->line.size(), writer->out);
    ++writer->written;
    return writer->written < writer->left;
}

// Writes the runs to `out` and the note that ends them, when there are none or
// the last date is reached, to `noteOut`.
void writeRuns(const CheckedFile& file, std::time_t start, const CheckOptions& options,
               std::FILE* out, std::FILE* noteOut) {
    EventList& events = file.config->events;
    RunWriter writer{out, options.json, options.nextCount, numberWidthOf(file.eventLines.size()), 0,
                     {}};
    const WalkEnd end =
        options.nextCount > 0 ? walkRuns(events, start, writeRun, &writer) : WalkEnd::stopped;
    if (end == WalkEnd::lastDate) {
        std::fprintf(noteOut, "No runs after %d-12-31: later dates cannot be represented.\n",
                     kLastYear);
    } else if (writer.written == 0) {
        std::fputs("No runs ahead.\n", noteOut);
    }
}

// Writes the non-empty sections with one blank line between them.
class SectionWriter {
  public:
    explicit SectionWriter(std::FILE* out) : out_(out) {}
    void text(const std::string& section) {
        if (!section.empty()) {
            begin();
            std::fputs(section.c_str(), out_);
        }
    }
    // For a section written by someone else, which must not be empty.
    void begin() {
        if (!first_) {
            std::fputc('\n', out_);
        }
        first_ = false;
    }
    void listing(const EventList& events) {
        if (events.head() != nullptr) {
            begin();
            writeListing(events, out_);
        }
    }

  private:
    std::FILE* out_;
    bool first_ = true;
};

// Complaints and warnings, in the order of their lines, as they are found.
// Both `file` and `lineWarnings` must outlive the merge.
void addFindings(FindingMerge& merge, const CheckedFile& file, const LineWarnings& lineWarnings,
                 std::time_t start, const char* eventPath) {
    // On one line the complaints come before the warnings.
    merge.add(FindingMerge::Kind::complaint, complaintsOf(file));
    addWarnings(merge, file, lineWarnings, start, eventPath);
}

// Whether complaints and warnings were written.
struct FindingsWritten {
    bool complaints = false;
    bool warnings = false;
};

// Writes the findings as they are found, a block at a time (standard error
// writes each call at once): a million late runs would be held as text
// otherwise. `sections`, when given, is told before the first.
FindingsWritten writeFindings(FindingMerge& merge, SectionWriter* sections, std::FILE* out) {
    constexpr std::size_t kBlock = 64 * 1024;
    FindingsWritten written;
    LineReport finding;
    FindingMerge::Kind kind;
    std::string block;
    while (merge.next(finding, kind)) {
        if (sections != nullptr && !written.complaints && !written.warnings) {
            sections->begin();
        }
        (kind == FindingMerge::Kind::complaint ? written.complaints : written.warnings) = true;
        appendReport(finding, block);
        if (block.size() >= kBlock) {
            std::fputs(block.c_str(), out);
            block.clear();
        }
    }
    std::fputs(block.c_str(), out);
    return written;
}

FindingsWritten writeText(const CheckedFile& file, FindingMerge& findings, std::time_t start,
                          const CheckOptions& options, std::FILE* out) {
    SectionWriter sections(out);
    const FindingsWritten written = writeFindings(findings, &sections, out);
    sections.text(settingsSection(*file.config));
    sections.listing(file.config->events);
    if (options.nextCount > 0) {
        sections.begin();  // the runs or the note that there are none
        writeRuns(file, start, options, out, out);
    }
    if (options.hasCalendar) {
        sections.text(
            renderCalendar(file.config->events, options.calendarYear, options.calendarMonth));
    }
    return written;
}

// Standard output holds the runs alone, so that every line of it parses.
FindingsWritten writeJson(const CheckedFile& file, FindingMerge& findings, std::time_t start,
                          const CheckOptions& options, std::FILE* out, std::FILE* err) {
    const FindingsWritten written = writeFindings(findings, nullptr, err);
    writeRuns(file, start, options, out, err);
    return written;
}

int cannotOpen(const char* path, const char* why, std::FILE* err) {
    std::fprintf(err, "%s: cannot open %s: %s\n", kProgram, escapeControls(path).c_str(), why);
    return CHECK_CANNOT_OPEN;
}

// The loader waits up to half a minute for a file that another program keeps
// locked, and says nothing meanwhile: whoever waits is told why, once.
void sayWhenLocked(const char* path, std::FILE* err) {
    const int handle =
        openSharedFile(path, ACCESS_READ_ONLY | ACCESS_REGULAR_ONLY, SHARE_DENY_WRITE, 0);
    if (handle != -1) {
        closeHandle(handle);
    } else if (openRefusedByLock()) {
        std::fprintf(err,
                     "%s: the event file is locked by another program; waiting up to 30 seconds "
                     "for it\n",
                     kProgram);
        std::fflush(err);
    }
}

// Reads the event file, or standard input through a copy in a file, since
// the loader reads a path (and the reader asks for a regular file).
int readInput(const char* eventPath, bool fromInput, StandardInputCopy& copy, CheckedFile& file,
              LineWarnings& lineWarnings, std::FILE* err) {
    if (fromInput && copy.make() != 0) {
        const std::string why = copy.tooLong()
                                    ? "it holds more than " +
                                          std::to_string(StandardInputCopy::kLimit >> 20) +
                                          " MiB; save it to a file and name the file"
                                    : lastErrorText();
        std::fprintf(err, "%s: cannot read standard input: %s\n", kProgram, why.c_str());
        return CHECK_CANNOT_OPEN;
    }
    const char* why = nullptr;
    const char* path = fromInput ? copy.path() : eventPath;
    // Asked first, so that a file that may not be read fails at once, not
    // after the half minute the loader waits for a locked one.
    if ((why = whyUnreadable(path)) != nullptr) {
        return cannotOpen(eventPath, why, err);
    }
    sayWhenLocked(path, err);
    if (readCheckedFile(path, file, LineWarnings::visit, &lineWarnings) != 0) {
        why = whyUnreadable(path);
        return cannotOpen(eventPath, why != nullptr ? why : "it stays locked by another program",
                          err);
    }
    return 0;
}

// The status view: the file's reports are the check's, not the view's.
int writeStatus(const CheckOptions& options, CheckedFile& file, std::time_t now, std::FILE* out) {
    StatusView view =
        gatherStatus(file.config->events, options.eventPath, options.recordsPath, now);
    addRunState(view, *file.config, options.eventPath, now);
    if (options.json) {
        writeStatusJson(view, now, out);
    } else {
        std::fputs(formatStatus(view, options.eventPath, now).c_str(), out);
    }
    std::fflush(out);
    return CHECK_CLEAN;
}

// The runs missed while no scheduler ran, from the file's log.
int writeMissed(const CheckOptions& options, CheckedFile& file, std::time_t now, std::FILE* out) {
    MissedRequest request;
    const SchedulerState scheduler = findScheduler(options.eventPath);
    request.log = placeLog(file.config->logger.logPath(), scheduler.pid);
    request.now = now;
    request.scheduler = schedulerNowOf(scheduler);
    request.hasSince = options.hasSince;
    request.since = options.since;
    request.json = options.json;
    writeMissedRuns(file.config->events, file.eventLines.size(), request, out);
    std::fflush(out);
    return CHECK_CLEAN;
}

int checkUsageError(const std::string& problem, std::FILE* err) {
    std::fprintf(err, "%s: %s\n", kProgram, problem.c_str());
    std::fputs(checkShortUsage().c_str(), err);
    return CHECK_USAGE;
}

}  // namespace

int runCheck(const CheckOptions& options, std::time_t now, std::FILE* out, std::FILE* err) {
    const bool fromInput = std::string_view(options.eventPath) == "-";
    StandardInputCopy copy;
    CheckedFile file(wantsExport(options));
    LineWarnings lineWarnings;
    // Taken before the file is read: a change from then on stops the rewrite.
    FileStamp before;
    if (options.inPlace) {
        fileStampOf(options.eventPath, before);
    }
    if (int status = readInput(options.eventPath, fromInput, copy, file, lineWarnings, err);
        status != 0) {
        return status;
    }
    if (wantsExport(options)) {
        return runExport(options, file, complaintsOf(file), out, err);
    }
    if (options.status) {
        return writeStatus(options, file, now, out);
    }
    if (options.missed) {
        return writeMissed(options, file, now, out);
    }
    if (options.reorder) {
        return runReorder(fromInput ? copy.path() : options.eventPath, options.eventPath, file, out,
                          err, options.inPlace ? &before : nullptr);
    }
    const std::time_t start = options.hasFrom ? options.from : now;
    FindingMerge findings;
    addFindings(findings, file, lineWarnings, start, fromInput ? nullptr : options.eventPath);
    const FindingsWritten written = options.json
                                        ? writeJson(file, findings, start, options, out, err)
                                        : writeText(file, findings, start, options, out);
    std::fflush(out);
    return written.complaints || (written.warnings && options.strict) ? CHECK_REPORTED
                                                                      : CHECK_CLEAN;
}

int runCheckProgram(int argc, const char* const* argv, std::time_t now, std::FILE* out,
                    std::FILE* err) {
    CheckOptions options;
    std::string problem;
    if (parseCheckOptions(argc, argv, options, problem) != 0) {
        return checkUsageError(problem, err);
    }
    switch (options.action) {
        case CheckAction::help:
            std::fputs(checkHelpText().c_str(), out);
            return CHECK_CLEAN;
        case CheckAction::version:
            std::fputs(checkVersionText(), out);
            return CHECK_CLEAN;
        default:
            return runCheck(options, now, out, err);
    }
}

}  // namespace tempolet
