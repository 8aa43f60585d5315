#include "check/export/export.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "check/analysis/cut_lines.h"
#include "check/check_report.h"
#include "check/export/crontab.h"
#include "check/export/unit_directory.h"
#include "platform/terminal.h"
#include "support/control_text.h"

namespace tempolet {
namespace {

// `text`, a line at a time, with its controls escaped as the listing shows a
// command: for a person to read, not for cron.
std::string shownOnTerminal(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        shown += escapeControls(text.substr(start, end - start));
        shown += end < text.size() ? "\n" : "";
        start = end + 1;
    }
    return shown;
}

// The crontab goes to `out` byte for byte, for crontab - or a file; on a
// terminal an ESC in a command would act on the screen and show another
// command than cron runs, so there it is shown escaped, and `err` says so.
void writeCrontab(const std::string& text, std::FILE* out, std::FILE* err) {
    if (!isTerminal(out)) {
        std::fputs(text.c_str(), out);
        return;
    }
    const std::string shown = shownOnTerminal(text);
    std::fputs(shown.c_str(), out);
    if (shown != text) {
        std::fflush(out);
        std::fputs(
            "tempolet-check: standard output is a terminal, so the control characters "
            "of the crontab are shown escaped; the crontab keeps them: pipe it to "
            "crontab - or write it to a file rather than copy it from here\n",
            err);
    }
}

}  // namespace

bool wantsExport(const CheckOptions& options) {
    return options.exportSystemdDir != nullptr || options.exportCrontab;
}

int runExport(const CheckOptions& options, const CheckedFile& file,
              const std::vector<LineReport>& reports, std::FILE* out, std::FILE* err) {
    std::fputs(formatReports(withCutLineWarnings(reports, file)).c_str(), err);
    ExportSource source;
    if (resolveExportSource(options.eventPath, source) != 0) {
        std::fprintf(err, "Cannot find the directory of %s\n",
                     escapeControls(options.eventPath).c_str());
        return CHECK_CANNOT_WRITE;
    }
    std::vector<ExportedEvent> events = exportedEvents(file);
    bool written = true;
    if (options.exportCrontab) {
        const CronFlavor flavor =
            options.cronFlavor == CronFlavor::systemDefault ? systemCron() : options.cronFlavor;
        const Crontab crontab = crontabOf(source, events, flavor);
        writeCrontab(crontab.text, out, err);
        std::fputs(crontab.notice.c_str(), err);
        written = crontab.complete;
    } else {
        written = exportSystemd(source, events, options.exportSystemdDir, out, err) == 0;
    }
    std::fflush(out);
    if (!written) {
        return CHECK_CANNOT_WRITE;
    }
    return reports.empty() ? CHECK_CLEAN : CHECK_REPORTED;
}

}  // namespace tempolet
