#include "check/export/export.h"

#include "check/check_report.h"
#include "check/export/crontab.h"
#include "check/export/unit_directory.h"
#include "support/control_text.h"

namespace tempolet {

bool wantsExport(const CheckOptions& options) {
    return options.exportSystemdDir != nullptr || options.exportCrontab;
}

int runExport(const CheckOptions& options, const CheckedFile& file,
              const std::vector<LineReport>& reports, std::FILE* out, std::FILE* err) {
    std::fputs(formatReports(reports).c_str(), err);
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
        std::fputs(crontab.text.c_str(), out);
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
