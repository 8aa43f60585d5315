/*
 * Carries out an export and turns its outcome into the exit code. Reports on the event file go to
 * `err` first, then the events become crontab text on `out` or systemd units in a directory.
 */
#include "check/check_export.h"

#include "check/check_export_crontab.h"
#include "check/check_export_systemd.h"
#include "check/check_report.h"

namespace tempolet {

bool wantsExport(const CheckOptions& options) {
    return options.exportSystemdDir != nullptr || options.exportCrontab;
}

int runExport(const CheckOptions& options, const CheckedFile& file,
              const std::vector<LineReport>& reports, std::FILE* out, std::FILE* err) {
    std::fputs(formatReports(reports).c_str(), err);
    ExportSource source;
    if (resolveExportSource(options.eventPath, source) != 0) {
        std::fprintf(err, "Cannot find the directory of %s\n", options.eventPath);
        return CHECK_CANNOT_WRITE;
    }
    std::vector<ExportedEvent> events = exportedEvents(file);
    int written = 0;
    // Crontab output wins when both options are set.
    if (options.exportCrontab) {
        std::fputs(crontabText(source, events).c_str(), out);
    } else {
        written = exportSystemd(source, events, options.exportSystemdDir, out, err);
    }
    std::fflush(out);
    if (written != 0) {
        return CHECK_CANNOT_WRITE;
    }
    // Reports do not stop the export; they only change the exit code of one that succeeded.
    return reports.empty() ? CHECK_CLEAN : CHECK_REPORTED;
}

}  // namespace tempolet
