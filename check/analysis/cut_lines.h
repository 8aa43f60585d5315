#pragma once
// The warning of tempolet-check on the lines the reader reads in pieces: what
// follows a cut is a line of its own, so a long comment can hide an event.

#include <vector>

#include "check/check_finding.h"
#include "check/check_source.h"

namespace tempolet {

// One warning for each line of the file that the reader cuts, on the line
// the reader makes of its first piece, naming the file's own line number and
// the bytes the cuts follow. In line order.
std::vector<LineReport> cutLineWarnings(const CheckedFile& file);

// `reports`, in line order, with the warnings of cutLineWarnings among them,
// after a line's own reports: what an export or a reorder says, which shows
// no other warning, since it carries a hidden event on.
std::vector<LineReport> withCutLineWarnings(const std::vector<LineReport>& reports,
                                            const CheckedFile& file);

}  // namespace tempolet
