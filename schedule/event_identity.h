#pragma once
// What makes an event the same event across two readings of its file: the
// fields its line was parsed into (name, rule masks, time of day, command,
// flags), not its place in the file nor the text it was written with.

#include <cstdint>

#include "schedule/event.h"

namespace tempolet {

// A 64-bit hash of the parsed fields of `event`: equal for two events whose
// lines read the same, whatever their numbers, and the same in every build
// and on every run (FNV-1a over the fields, little-endian), so that another
// program can compare it. Among equal events the file order tells them apart.
std::uint64_t eventIdentity(const Event& event);

// The same for the settings that the statements of the file give: the batch
// file and the log file, as read.
std::uint64_t settingsIdentity(const char* batchFile, const char* logFile);

}  // namespace tempolet
