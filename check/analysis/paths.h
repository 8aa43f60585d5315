#pragma once
// Warnings on the files the scheduler will need: the log file, the batch
// file and the busy flag beside the event file. Each is answered for the
// user who runs the check, in its working directory.

#include <vector>

#include "check/check_finding.h"
#include "check/check_source.h"

namespace tempolet {

// A LogFile that cannot be written (nothing will be logged) or lies in
// another user's directory, a BatchFile that cannot be run while events
// without the V flag need it, and an event file whose busy flag cannot be
// made or is a link to the event file (the scheduler would say it is already
// running). `eventPath` is the event file as given; null for standard input,
// which has no busy flag.
std::vector<LineReport> pathWarnings(const CheckedFile& file, const char* eventPath);

}  // namespace tempolet
