#pragma once
// Appending a record to tempolet-run's record file: under the file's lock,
// after a note when the record before it was cut short, and, when the whole
// does not fit (a full disk), in a short form that keeps its first line.

#include <string>
#include <string_view>

namespace tempolet {

// Makes the record, in place of a whole one that could not be written for
// `reason` (the system's words, "No space left on device").
using RecordInItsPlace = std::string (*)(void* context, const std::string& reason);

// What to append.
struct RecordToAppend {
    std::string text;                       // the record, ending in a line feed
    RecordInItsPlace inItsPlace = nullptr;  // null: nothing in its place
    void* context = nullptr;
    // When the file's last record line is this (without its line feed), the
    // record is there already: only a cut of it is marked.
    std::string_view unlessLast;
};

// How the append went.
enum class Appended { whole, inItsPlace, none };

// Appends `record` to the record file at `path`, made 0600 with its missing
// directories (nothing made where another user could swap it for a link),
// kept only in a file and directory of our own (LockedAppend). Before it, on
// a line of its own, RECORD_CUT_LINE when the record before it was cut short
// and says nothing of it yet. From here a stop signal ends the wait for the
// lock. Gives how far it got, with the reason in `why` when it is not whole.
Appended appendRecord(const std::string& path, const RecordToAppend& record, std::string& why);

}  // namespace tempolet
