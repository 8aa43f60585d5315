#pragma once
// The exports of tempolet-check: the event file written for another
// scheduler, systemd timers or cron.

#include <cstdio>
#include <vector>

#include "check/check_finding.h"
#include "check/check_options.h"
#include "check/check_source.h"

namespace tempolet {

// Whether `options` asks for an export in place of the listing.
bool wantsExport(const CheckOptions& options);

// Carries out the export that `options` asks for on the checked `file`: its
// `reports` go to `err`, the export to `out` or into files. Gives the exit
// status: CHECK_CLEAN, CHECK_REPORTED when there are reports, or
// CHECK_CANNOT_WRITE when a file or the directory could not be written, or a
// crontab cannot hold every event that can run (said on `err`).
int runExport(const CheckOptions& options, const CheckedFile& file,
              const std::vector<LineReport>& reports, std::FILE* out, std::FILE* err);

}  // namespace tempolet
