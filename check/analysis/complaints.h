#pragma once
// What tempolet-check finds on single lines of an event file: the loader's
// reports with the reason for each, and the events that can never run.

#include <vector>

#include "check/check_finding.h"
#include "check/check_source.h"

namespace tempolet {

// Every line the loader refused, with its report and the reason in plain
// words ("rule: 'Fry' is not a weekday or day number"), and every loaded event
// that can never run, with the reason; ordered by line.
std::vector<LineReport> complaintsOf(const CheckedFile& file);

}  // namespace tempolet
