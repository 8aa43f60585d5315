#include "run/record_file.h"

#include "platform/directory.h"
#include "platform/error_text.h"
#include "platform/locked_append.h"
#include "platform/shared_file.h"
#include "platform/signals.h"
#include "records/record_path.h"
#include "records/record_scan.h"
#include "run/run_record.h"
#include "support/path_text.h"

namespace tempolet {
namespace {

std::size_t readRecords(void* context, std::uint64_t offset, char* buffer, std::size_t size) {
    return static_cast<const LockedAppend*>(context)->readAt(offset, buffer, size);
}

// What goes before the record: the note of a cut, on a line of its own.
std::string noteFor(const RecordFileEnd& end) {
    const std::string note = std::string(RECORD_CUT_LINE) + "\n";
    return !end.endsInLineFeed ? "\n" + note : end.lastCutUnmarked ? note : "";
}

}  // namespace

Appended appendRecord(const std::string& path, const RecordToAppend& record, std::string& why) {
    // A directory that cannot be made shows in the failing open below; one
    // that another user could swap for a link is not made at all.
    if (makeOwnDirectories(directoryOf(path)) < 0 &&
        openRefusedAsPlanted() != PlantedRefusal::none) {
        why = recordRefusalText();
        return Appended::none;
    }
    installStopSignals();
    LockedAppend file;
    if (file.open(path.c_str(), RECORD_LOCK_WAIT_MILLISECONDS) != 0) {
        why = recordRefusalText();
        return Appended::none;
    }
    const RecordFileEnd end = recordFileEnd(readRecords, &file, file.size());
    const std::string note = noteFor(end);
    const bool there = !record.unlessLast.empty() && end.lastLine == record.unlessLast;
    Appended appended = Appended::whole;
    if (file.append((note + (there ? "" : record.text)).c_str(),
                    note.size() + (there ? 0 : record.text.size())) != 0) {
        why = lastErrorText();
        appended = Appended::none;
        if (record.inItsPlace != nullptr) {
            const std::string shorter = note + record.inItsPlace(record.context, why);
            appended = file.append(shorter.data(), shorter.size()) == 0 ? Appended::inItsPlace
                                                                        : Appended::none;
        }
    }
    if (file.close() != 0 && appended == Appended::whole) {
        why = lastErrorText();
        appended = Appended::none;
    }
    return appended;
}

}  // namespace tempolet
