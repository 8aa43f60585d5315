#include "check/export/export.h"

#include <string>

#include "check/analysis/cut_lines.h"
#include "check/check_report.h"
#include "check/export/crontab.h"
#include "check/export/unit_directory.h"
#include "check/file_output.h"
#include "support/control_text.h"

namespace tempolet {
namespace {

// The crontab goes to `out` byte for byte, for crontab - or a file; on a
// terminal an ESC in a command would act on the screen and show another
// command than cron runs, so there it is shown escaped, and `err` says so.
void writeCrontab(const std::string& text, std::FILE* out, std::FILE* err) {
    writeFileText(text, out, err,
                  "tempolet-check: standard output is a terminal, so the control characters "
                  "of the crontab are shown escaped; the crontab keeps them: pipe it to "
                  "crontab - or write it to a file rather than copy it from here\n");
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
        std::fprintf(err, "%s: Cannot find the directory of %s\n", EXPORT_PROGRAM,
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
