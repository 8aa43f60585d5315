#include "check/export/unit_directory.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "check/export/systemd_units.h"
#include "platform/error_text.h"
#include "platform/write_directory.h"
#include "support/control_text.h"

namespace tempolet {
namespace {

// Far more than a unit or README of ours holds; a larger file is not ours.
constexpr std::size_t kFileSizeLimit = 16u << 20;
// ".tmp" and six letters, behind the name a temporary is made for.
constexpr std::size_t kTemporaryTail = 10;

// What the export wants: a unit for each event that can run, in file order,
// and the README.
struct Plan {
    std::vector<std::string> units;
    std::vector<const ExportedEvent*> exported;  // the event of each unit
    std::vector<unsigned> modes;                 // the mode of each unit's files
    std::string readme;
    unsigned readmeMode = 0600;
    std::unordered_set<std::string> files;  // the name of every file wanted
};

// A file of this event file found in the directory.
struct Found {
    std::string text;
    unsigned mode;
};

// What the directory holds that matters to the export.
struct Scan {
    std::unordered_map<std::string, Found> ours;  // written for this event file
    std::vector<std::string> temporaries;         // names in the form of one
    std::vector<std::string> inTheWay;            // why a wanted name cannot be taken
};

// What became of a file that the export wants.
enum class Put { made, kept, modeSet, replaced };

// What became of the two files of a unit.
struct UnitFate {
    bool made = false;
    bool kept = false;
    bool replaced = false;
    bool added() const { return made && !kept && !replaced; }
    bool unchanged() const { return kept && !made && !replaced; }
};

// What the export did, for its summary.
struct Outcome {
    std::vector<UnitFate> units;            // in the order of Plan::units
    std::vector<std::string> removed;       // unit files removed, sorted
    std::vector<std::string> serviceTexts;  // of each unit, in the order of Plan::units
};

std::string trimmedDirectory(const char* given) {
    std::string trimmed = given;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    return trimmed;
}

Plan planOf(const ExportSource& source, const std::vector<ExportedEvent>& events) {
    Plan plan;
    std::vector<std::string_view> names;
    // Others may read what the event file lets them, but write no unit; a
    // value is for this user alone, and the README names every unit.
    const unsigned plain = source.mode & 0644;
    bool holdsValue = false;
    for (const ExportedEvent& event : events) {
        if (event.rule.canRun) {
            plan.exported.push_back(&event);
            plan.modes.push_back(event.holdsValue ? 0600 : plain);
            holdsValue = holdsValue || event.holdsValue;
            names.emplace_back(event.event->name);
        }
    }
    plan.readmeMode = holdsValue ? 0600 : plain;
    plan.units = unitNames(source.fileName, names);
    plan.readme = readmeName(source.fileName);
    for (const std::string& unit : plan.units) {
        plan.files.insert(unit + ".timer");
        plan.files.insert(unit + ".service");
    }
    plan.files.insert(plan.readme);
    return plan;
}

// The first line of a file of tempolet-check, after "from ".
std::string writerOf(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    const std::size_t from = line.find(" from ");
    return from != std::string::npos ? line.substr(from + 6) : line;
}

void lookAt(const WriteDirectory& target, const ExportSource& source, const std::string& name,
            bool wanted, const std::string& shown, Scan& scan) {
    std::string text;
    unsigned mode = 0;
    const int read = target.readOwnFile(name, kFileSizeLimit, text, mode);
    if (read == 0 && writtenFor(text, source)) {
        scan.ours.emplace(name, Found{std::move(text), mode});
    } else if (!wanted || read < 0) {
        return;
    } else if (read != 0) {
        scan.inTheWay.push_back(shown + " is in the way: it is no regular file of yours");
    } else if (!writtenByExport(text)) {
        scan.inTheWay.push_back(shown + " is in the way: tempolet-check did not write it");
    } else {
        scan.inTheWay.push_back(shown + " was written from " + writerOf(text) +
                                whyNamesMeet(text, source));
    }
}

int scanDirectory(const WriteDirectory& target, const ExportSource& source,
                  const std::unordered_set<std::string>& wanted, const std::string& directory,
                  Scan& scan) {
    std::vector<std::string> names;
    if (target.list(names) != 0) {
        return -1;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.size() > kTemporaryTail + 1 && name[0] == '.') {
            scan.temporaries.push_back(name);
        } else if (name.starts_with("tempolet") || name == "README" || wanted.count(name) != 0) {
            lookAt(target, source, name, wanted.count(name) != 0,
                   escapeControls(directory + "/" + name), scan);
        }
    }
    return 0;
}

// Removes what a killed export of this event file left: the temporaries of
// the files it writes or owns, when they are plainly its own (empty, or
// written for this event file). Anything else of that name stays.
void clearTemporaries(const WriteDirectory& target, const ExportSource& source, const Scan& scan,
                      const std::unordered_set<std::string>& wanted) {
    for (const std::string& entry : scan.temporaries) {
        const std::string name = entry.substr(1, entry.size() - 1 - kTemporaryTail);
        std::string text;
        unsigned mode = 0;
        if ((wanted.count(name) != 0 || scan.ours.count(name) != 0) &&
            WriteDirectory::isTemporaryOf(entry, name) &&
            target.readOwnFile(entry, kFileSizeLimit, text, mode) == 0 &&
            (text.empty() || writtenFor(text, source))) {
            target.removeFile(entry);
        }
    }
}

// The files of an export on their way: those to put in place, and what to
// say of each file and event once they are.
struct Writing {
    const WriteDirectory& target;
    const Scan& scan;
    const std::string& directory;
    std::vector<WriteDirectory::Staged> staged;
    std::vector<std::pair<std::string, std::size_t>> lines;  // a line and the files staged
                                                             // before it is true
};

// Stages the file `name` with `text` and `mode` unless it is there already,
// and says in `put` what becomes of it. Gives 0, or -1 after saying why on
// `err`.
int putFile(Writing& writing, const std::string& name, const std::string& text, unsigned mode,
            std::FILE* err, Put& put) {
    const std::string shown = escapeControls(writing.directory + "/" + name);
    const auto found = writing.scan.ours.find(name);
    if (found != writing.scan.ours.end() && found->second.text == text) {
        // Kept as it is, so that its time stays and daemon-reload finds nothing new.
        put = Put::kept;
        if (found->second.mode == mode) {
            return 0;
        }
        if (writing.target.setMode(name, mode) != 0) {
            std::fprintf(err, "%s: Cannot set the mode of %s: %s\n", EXPORT_PROGRAM, shown.c_str(),
                         lastErrorText());
            return -1;
        }
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", mode);
        // Done already, whatever becomes of the files staged.
        writing.lines.emplace_back("Changed the mode of " + shown + " to " + octal + "\n", 0);
        put = Put::modeSet;
        return 0;
    }
    WriteDirectory::Staged staged;
    if (writing.target.stageFile(name, text, mode, staged) != 0) {
        std::fprintf(err, "%s: Cannot write %s: %s\n", EXPORT_PROGRAM, shown.c_str(),
                     lastErrorText());
        return -1;
    }
    writing.staged.push_back(std::move(staged));
    writing.lines.emplace_back("Wrote " + shown + "\n", writing.staged.size());
    put = found == writing.scan.ours.end() ? Put::made : Put::replaced;
    return 0;
}

int putUnits(Writing& writing, const ExportSource& source, const Plan& plan,
             const std::vector<ExportedEvent>& events, std::FILE* err, Outcome& outcome) {
    outcome.units.assign(plan.units.size(), UnitFate{});
    std::size_t unit = 0;
    for (const ExportedEvent& event : events) {
        if (!event.rule.canRun) {
            writing.lines.emplace_back(
                "Line " + std::to_string(event.line) + ", event " + std::to_string(event.number) +
                    " \"" + escapeControls(event.event->name) + "\" not exported: it never runs\n",
                writing.staged.size());
            continue;
        }
        UnitFate& fate = outcome.units[unit];
        for (const bool timer : {true, false}) {
            const std::string text =
                timer ? timerUnitText(source, event) : serviceUnitText(source, event);
            const std::string name = plan.units[unit] + (timer ? ".timer" : ".service");
            Put put = Put::kept;
            if (putFile(writing, name, text, plan.modes[unit], err, put) != 0) {
                return -1;
            }
            // A new mode is a change of the unit as a new text is.
            (put == Put::made ? fate.made : put == Put::kept ? fate.kept : fate.replaced) = true;
            if (!timer) {
                outcome.serviceTexts.push_back(text);
            }
        }
        ++unit;
    }
    return 0;
}

// Puts the staged files in place and says so on `out`. Gives 0, or -1 after
// saying on `err` which could not be written.
int commitWriting(const Writing& writing, std::FILE* out, std::FILE* err) {
    const std::size_t renamed = writing.target.commit(writing.staged);
    const int number = lastErrorNumber();
    for (const auto& [line, staged] : writing.lines) {
        if (staged <= renamed) {
            std::fputs(line.c_str(), out);
        }
    }
    if (renamed == writing.staged.size()) {
        return 0;
    }
    std::fprintf(err, "%s: Cannot write %s: %s\n", EXPORT_PROGRAM,
                 escapeControls(writing.directory + "/" + writing.staged[renamed].name).c_str(),
                 errorText(number));
    return -1;
}

int removeStale(const WriteDirectory& target, const Scan& scan,
                const std::unordered_set<std::string>& wanted, const std::string& directory,
                std::FILE* out, std::FILE* err, Outcome& outcome) {
    std::vector<std::string> stale;
    for (const auto& [name, found] : scan.ours) {
        if (wanted.count(name) == 0) {
            stale.push_back(name);
        }
    }
    std::sort(stale.begin(), stale.end());
    for (const std::string& name : stale) {
        const std::string shown = escapeControls(directory + "/" + name);
        if (target.removeFile(name) != 0) {
            std::fprintf(err, "%s: Cannot remove %s: %s\n", EXPORT_PROGRAM, shown.c_str(),
                         lastErrorText());
            return -1;
        }
        std::fprintf(out, "Removed %s\n", shown.c_str());
        if (name.ends_with(".timer") || name.ends_with(".service")) {
            outcome.removed.push_back(name);
        }
    }
    return 0;
}

// "    systemctl --user VERB" and the words, one a line when there are several.
std::string systemctlLine(const char* verb, const std::vector<std::string>& words) {
    std::string line = std::string("    systemctl --user ") + verb;
    for (const std::string& word : words) {
        line += (words.size() > 1 ? " \\\n        " : " ") + word;
    }
    return line + "\n";
}

// The units whose files were removed, by name without the suffix, sorted.
std::vector<std::string> removedUnits(const std::vector<std::string>& removed) {
    std::vector<std::string> units;
    for (const std::string& name : removed) {
        units.push_back(name.substr(0, name.rfind('.')));
    }
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    return units;
}

// A pattern for each unit, which matches its timer and service while the
// service manager holds them, and nothing when it does not: no name of ours
// holds a dot. A name given as it is fails `stop` (exit 5) when the manager
// holds no such unit, as a service that never ran or any unit after a
// daemon-reload.
std::vector<std::string> loadedPatterns(const std::vector<std::string>& units) {
    std::vector<std::string> patterns;
    for (const std::string& unit : units) {
        patterns.push_back("'" + unit + ".*'");
    }
    return patterns;
}

void writeSummary(const Plan& plan, const Outcome& outcome, const std::string& absolute,
                  std::FILE* out) {
    std::vector<std::string> links, timers;
    std::size_t changed = 0, kept = 0;
    for (std::size_t unit = 0; unit < plan.units.size(); ++unit) {
        const UnitFate& fate = outcome.units[unit];
        changed += !fate.added() && !fate.unchanged() ? 1 : 0;
        kept += fate.unchanged() ? 1 : 0;
        if (fate.added()) {
            links.push_back(shellWord(absolute + "/" + plan.units[unit] + ".service"));
            links.push_back(shellWord(absolute + "/" + plan.units[unit] + ".timer"));
            timers.push_back(plan.units[unit] + ".timer");
        }
    }
    const std::vector<std::string> removed = removedUnits(outcome.removed);
    std::fprintf(out, "Units of %zu %s: %zu added, %zu changed, %zu removed, %zu unchanged.\n",
                 plan.units.size(), plan.units.size() == 1 ? "event" : "events", timers.size(),
                 changed, removed.size(), kept);
    if (changed + outcome.removed.size() + timers.size() == 0) {
        return;
    }
    std::string commands = "For the service manager to follow:\n";
    // The files are gone, and `disable --now` of a unit the manager no longer
    // holds exits 5 (systemd 252): stop what it holds, then disable, each of
    // which runs clean in a script under `set -e`. A unit stopped without its
    // file, or a job stopped as it ran, is left failed until it is reset.
    if (!removed.empty()) {
        commands += systemctlLine("stop", loadedPatterns(removed)) +
                    systemctlLine("disable", outcome.removed);
    }
    if (changed + outcome.removed.size() > 0) {
        commands += systemctlLine("daemon-reload", {});
    }
    if (!removed.empty()) {
        commands += systemctlLine("reset-failed", loadedPatterns(removed));
    }
    if (!timers.empty()) {
        commands += systemctlLine("link", links) + systemctlLine("enable --now", timers);
    }
    std::fputs(commands.c_str(), out);
}

std::string eventNamed(const ExportedEvent& event) {
    return "line " + std::to_string(event.line) + ", event " + std::to_string(event.number) +
           " \"" + escapeControls(event.event->name) + "\"";
}

// The events whose units now have another name: a unit's text, but for its
// event's number, does not depend on its place in the file, so a service of
// the directory whose text is now that of another name's was that event's.
// Its drop-ins (systemctl --user edit) stay with the old name: another event
// of the same name, inserted above it, takes them over.
void writeMoves(const Plan& plan, const Scan& scan, const Outcome& outcome, std::FILE* out) {
    std::vector<std::string> placeFree;
    for (const std::string& text : outcome.serviceTexts) {
        placeFree.push_back(serviceTextApartFromNumber(text));
    }
    std::unordered_map<std::string_view, std::size_t> unitOfText;
    std::unordered_map<std::string_view, std::size_t> unitOfName;
    for (std::size_t unit = 0; unit < plan.units.size(); ++unit) {
        unitOfText.emplace(placeFree[unit], unit);
        unitOfName.emplace(plan.units[unit], unit);
    }
    std::vector<std::string> olds;
    for (const auto& [name, found] : scan.ours) {
        if (name.ends_with(".service")) {
            olds.push_back(name);
        }
    }
    std::sort(olds.begin(), olds.end());
    for (const std::string& file : olds) {
        const std::string text = serviceTextApartFromNumber(scan.ours.at(file).text);
        const std::string old = file.substr(0, file.size() - 8);
        const auto kept = unitOfName.find(old);
        const auto now = unitOfText.find(text);
        if (now == unitOfText.end() || plan.units[now->second] == old ||
            (kept != unitOfName.end() && placeFree[kept->second] == text)) {
            continue;
        }
        std::string line = "Moved: " + eventNamed(*plan.exported[now->second]) + " from " + old +
                           " to " + plan.units[now->second];
        if (kept != unitOfName.end()) {
            line += ", and " + eventNamed(*plan.exported[kept->second]) + " takes " + old;
        }
        std::fprintf(out,
                     "%s: a drop-in made for %s (systemctl --user edit) stays with that name; "
                     "move it to the new one\n",
                     line.c_str(), old.c_str());
    }
}

// Opens the directory, made when it is missing, if no other user may change
// it or put another in its place.
int openTarget(WriteDirectory& target, const std::string& directory, std::FILE* err) {
    const std::string shown = escapeControls(directory);
    if (target.open(directory.c_str()) != 0) {
        std::fprintf(err, "%s: Cannot create directory %s: %s\n", EXPORT_PROGRAM, shown.c_str(),
                     lastErrorText());
        return -1;
    }
    const std::string blocker = escapeControls(target.blocker());
    switch (target.access()) {
        case DirectoryAccess::own:
        case DirectoryAccess::stickyOwn:
            if (!target.absolutePath().empty()) {
                return 0;
            }
            std::fprintf(err,
                         "%s: Cannot export into %s: it was moved or removed as it was opened\n",
                         EXPORT_PROGRAM, shown.c_str());
            return -1;
        case DirectoryAccess::otherOwner:
            std::fprintf(err,
                         "%s: Cannot export into %s: it belongs to another user, who could change "
                         "the units you link\n",
                         EXPORT_PROGRAM, shown.c_str());
            return -1;
        case DirectoryAccess::aboveOtherOwner:
            std::fprintf(err,
                         "%s: Cannot export into %s: %s, above it, belongs to another user, who "
                         "could put other units in its place\n",
                         EXPORT_PROGRAM, shown.c_str(), blocker.c_str());
            return -1;
        case DirectoryAccess::aboveOthersWrite:
            std::fprintf(err,
                         "%s: Cannot export into %s: other users may write %s, above it, which is "
                         "no sticky directory: they could put other units in its place\n",
                         EXPORT_PROGRAM, shown.c_str(), blocker.c_str());
            return -1;
        case DirectoryAccess::othersWrite:
            break;
    }
    std::fprintf(err,
                 "%s: Cannot export into %s: other users may write there, and it is no sticky "
                 "directory of yours\n",
                 EXPORT_PROGRAM, shown.c_str());
    return -1;
}

// Looks at what the directory holds; gives 0, or -1 after saying on `err` why
// nothing may be written.
int scanOrRefuse(const WriteDirectory& target, const ExportSource& source, const Plan& plan,
                 const std::string& directory, Scan& scan, std::FILE* err) {
    if (scanDirectory(target, source, plan.files, directory, scan) != 0) {
        std::fprintf(err, "%s: Cannot read directory %s: %s\n", EXPORT_PROGRAM,
                     escapeControls(directory).c_str(), lastErrorText());
        return -1;
    }
    for (const std::string& why : scan.inTheWay) {
        std::fprintf(err, "%s: Cannot export: %s\n", EXPORT_PROGRAM, why.c_str());
    }
    return scan.inTheWay.empty() ? 0 : -1;
}

// Stages every file that is not right yet, then puts them in place.
int writeFiles(const WriteDirectory& target, const Scan& scan, const ExportSource& source,
               const Plan& plan, const std::vector<ExportedEvent>& events,
               const std::string& directory, const std::string& absolute, std::FILE* out,
               std::FILE* err, Outcome& outcome) {
    Writing writing{target, scan, directory, {}, {}};
    Put readme = Put::kept;
    if (putUnits(writing, source, plan, events, err, outcome) != 0 ||
        putFile(writing, plan.readme, systemdReadmeText(absolute, source, plan.units),
                plan.readmeMode, err, readme) != 0) {
        target.discard(writing.staged);
        return -1;
    }
    return commitWriting(writing, out, err);
}

}  // namespace

int exportSystemd(const ExportSource& source, const std::vector<ExportedEvent>& events,
                  const char* given, std::FILE* out, std::FILE* err) {
    const std::string directory = trimmedDirectory(given);
    if (!fitsUnitValue(source.directory)) {
        std::fprintf(err, "%s: Cannot export: systemd cannot be given the directory %s\n",
                     EXPORT_PROGRAM, escapeControls(source.directory).c_str());
        return -1;
    }
    WriteDirectory target;
    if (openTarget(target, directory, err) != 0) {
        return -1;
    }
    // The path of what was opened, not of what the given one may name by now.
    const std::string& absolute = target.absolutePath();
    const Plan plan = planOf(source, events);
    Scan scan;
    if (scanOrRefuse(target, source, plan, directory, scan, err) != 0) {
        return -1;
    }
    clearTemporaries(target, source, scan, plan.files);
    Outcome outcome;
    if (writeFiles(target, scan, source, plan, events, directory, absolute, out, err, outcome) !=
            0 ||
        removeStale(target, scan, plan.files, directory, out, err, outcome) != 0) {
        return -1;
    }
    target.sync();
    writeMoves(plan, scan, outcome, out);
    writeSummary(plan, outcome, absolute, out);
    return 0;
}

}  // namespace tempolet
