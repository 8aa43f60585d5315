/*
 * Brings a directory in line with the systemd units wanted for one event file. It first plans the
 * wanted files, then scans the directory for files written for the same event file and for names
 * it cannot take. If a name is in the way it stops before changing any file there. Otherwise it
 * clears leftover temporaries, writes the units, removes stale files and writes the README, in
 * that order. What became of each unit is gathered on the way and decides which systemctl commands
 * the summary shows.
 */
#include "check/check_export_directory.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "check/check_export_systemd.h"
#include "platform/directory.h"
#include "platform/error_text.h"
#include "platform/write_directory.h"

namespace tempolet {
namespace {

// Far more than a unit or README of ours holds; a larger file is not ours.
constexpr std::size_t kFileSizeLimit = 16u << 20;
// Marks the README, which belongs to no unit. It must not be used as an index; putUnits, which
// does index by `unit`, stops before the README.
constexpr std::size_t kNoEvent = static_cast<std::size_t>(-1);
// ".tmp" and six letters, behind the name a temporary is made for.
constexpr std::size_t kTemporaryTail = 10;

// A file the export wants in the directory.
struct WantedFile {
    std::string name;
    std::string text;
    unsigned mode;
    std::size_t unit;  // index into Plan::units; kNoEvent for the README
};

// What the export wants: the files, and the units in the order of the events.
struct Plan {
    // Two files per unit, timer then service, in the order of `units`, with the README last.
    // putUnits and exportSystemd rely on this order.
    std::vector<WantedFile> files;
    std::vector<std::string> units;
    // Points into the caller's vector of events, which must stay unchanged while the plan is in
    // use.
    std::vector<const ExportedEvent*> exported;  // the event of each unit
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
enum class Put { made, kept, replaced };

// What became of the two files of a unit.
struct UnitFate {
    // The two files of a unit can fare differently, so more than one flag may be set. A unit with
    // its timer kept and its service made is neither added nor unchanged, and the summary counts
    // it as changed.
    bool made = false;
    bool kept = false;
    bool replaced = false;
    bool added() const { return made && !kept && !replaced; }
    bool unchanged() const { return kept && !made && !replaced; }
};

// What the export did, for its summary.
struct Outcome {
    std::vector<UnitFate> units;       // in the order of Plan::units
    std::vector<std::string> removed;  // unit files removed, sorted
};

std::string trimmedDirectory(const char* given) {
    std::string trimmed = given;
    // Stops at one character so that "/" stays the root: "out//" becomes "out", but "//" becomes
    // "/".
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    return trimmed;
}

// Leaves out events that can never run, so an index into `units` is an index into `exported` but
// not into `events`.
Plan planOf(const ExportSource& source, const std::vector<ExportedEvent>& events) {
    Plan plan;
    std::vector<std::string_view> names;
    for (const ExportedEvent& event : events) {
        if (event.rule.canRun) {
            plan.exported.push_back(&event);
            names.emplace_back(event.event->name);
        }
    }
    plan.units = unitNames(source.fileName, names);
    // Takes over the event file's read and write bits without the execute bits: 0755 becomes 0644.
    const unsigned shared = source.mode & 0666;
    for (std::size_t unit = 0; unit < plan.units.size(); ++unit) {
        const ExportedEvent& event = *plan.exported[unit];
        // Both files of an event that holds a value can be read by their owner only, whatever the
        // event file allows.
        const unsigned mode = event.holdsValue ? 0600 : shared;
        plan.files.push_back(
            {plan.units[unit] + ".timer", timerUnitText(source, event), mode, unit});
        plan.files.push_back(
            {plan.units[unit] + ".service", serviceUnitText(source, event), mode, unit});
    }
    return plan;
}

// The first line of a file of tempolet-check, after "from ".
std::string writerOf(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    // The 6 is the length of " from ". Without that word the whole first line is returned.
    const std::size_t from = line.find(" from ");
    return from != std::string::npos ? line.substr(from + 6) : line;
}

// Sorts one directory entry into the scan. A file written for this event file is recorded whether
// wanted or not, since an unwanted one is stale and gets removed later. Any other file matters
// only when its name is wanted, and then it blocks the export.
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
                                "; give the event files names of their own, or export them "
                                "into directories of their own");
    }
}

int scanDirectory(const WriteDirectory& target, const ExportSource& source,
                  const std::unordered_set<std::string>& wanted, const std::string& directory,
                  Scan& scan) {
    std::vector<std::string> names;
    if (target.list(names) != 0) {
        return -1;
    }
    // Makes the order of the messages independent of the order in which the directory lists its
    // names.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // More than 11 characters means a dot, at least one character of a name and the ten of the
        // tail. clearTemporaries relies on this when it cuts those parts off.
        if (name.size() > kTemporaryTail + 1 && name[0] == '.') {
            scan.temporaries.push_back(name);
        } else if (name.starts_with("tempolet") || name == "README" || wanted.count(name) != 0) {
            lookAt(target, source, name, wanted.count(name) != 0,
                   escapedText(directory + "/" + name), scan);
        }
    }
    return 0;
}

// Removes what a killed export of this event file left: the temporaries of
// the files it writes or owns.
void clearTemporaries(const WriteDirectory& target, const Scan& scan,
                      const std::unordered_set<std::string>& wanted) {
    for (const std::string& entry : scan.temporaries) {
        // Cuts the dot and the tail: ".tempolet.timer.tmpAbCdEf" gives "tempolet.timer".
        const std::string name = entry.substr(1, entry.size() - 1 - kTemporaryTail);
        // The name must be wanted or owned here, so temporaries of other event files stay. The
        // result of the removal is not looked at: a leftover does not stop the export.
        if ((wanted.count(name) != 0 || scan.ours.count(name) != 0) &&
            WriteDirectory::isTemporaryOf(entry, name)) {
            target.removeFile(entry);
        }
    }
}

// Puts `file` in place unless it is there already, and says in `put` what
// became of it. Gives 0, or -1 after saying why on `err`.
int putFile(const WriteDirectory& target, const Scan& scan, const WantedFile& file,
            const std::string& directory, std::FILE* out, std::FILE* err, Put& put) {
    const std::string shown = escapedText(directory + "/" + file.name);
    const auto found = scan.ours.find(file.name);
    if (found != scan.ours.end() && found->second.text == file.text) {
        // Kept as it is, so that its time stays and daemon-reload finds nothing new.
        put = Put::kept;
        // A file that differs only in its mode gets the new mode but still counts as kept, so its
        // unit can show as unchanged.
        if (found->second.mode == file.mode || target.setMode(file.name, file.mode) == 0) {
            return 0;
        }
        std::fprintf(err, "Cannot set the mode of %s: %s\n", shown.c_str(), lastErrorText());
        return -1;
    }
    if (target.replaceFile(file.name, file.text, file.mode) != 0) {
        std::fprintf(err, "Cannot write %s: %s\n", shown.c_str(), lastErrorText());
        return -1;
    }
    std::fprintf(out, "Wrote %s\n", shown.c_str());
    put = found == scan.ours.end() ? Put::made : Put::replaced;
    return 0;
}

// Walks the events and the planned files side by side, so that the notes on events not exported
// appear in event order among the files written. It ends at the first failure, and files written
// by then stay.
int putUnits(const WriteDirectory& target, const Scan& scan, const Plan& plan,
             const std::vector<ExportedEvent>& events, const std::string& directory, std::FILE* out,
             std::FILE* err, Outcome& outcome) {
    outcome.units.assign(plan.units.size(), UnitFate{});
    // Moves on only for events that can run. With three events of which the second never runs, the
    // first takes files 0 and 1 and the third takes 2 and 3.
    std::size_t next = 0;  // the next file of plan.files
    for (const ExportedEvent& event : events) {
        if (!event.rule.canRun) {
            std::fprintf(out, "Line %u, event %u \"%s\" not exported: it never runs\n", event.line,
                         event.number, escapedText(event.event->name).c_str());
            continue;
        }
        for (int half = 0; half < 2; ++half, ++next) {
            const WantedFile& file = plan.files[next];
            Put put = Put::kept;
            if (putFile(target, scan, file, directory, out, err, put) != 0) {
                return -1;
            }
            UnitFate& fate = outcome.units[file.unit];
            (put == Put::made ? fate.made : put == Put::kept ? fate.kept : fate.replaced) = true;
        }
    }
    return 0;
}

// Removes files of this event file that the plan no longer holds, such as the units of a deleted
// event.
int removeStale(const WriteDirectory& target, const Scan& scan,
                const std::unordered_set<std::string>& wanted, const std::string& directory,
                std::FILE* out, std::FILE* err, Outcome& outcome) {
    // Collected and sorted first, as the hash map has no order of its own and the output should
    // not vary.
    std::vector<std::string> stale;
    for (const auto& [name, found] : scan.ours) {
        if (wanted.count(name) == 0) {
            stale.push_back(name);
        }
    }
    std::sort(stale.begin(), stale.end());
    for (const std::string& name : stale) {
        const std::string shown = escapedText(directory + "/" + name);
        if (target.removeFile(name) != 0) {
            std::fprintf(err, "Cannot remove %s: %s\n", shown.c_str(), lastErrorText());
            return -1;
        }
        std::fprintf(out, "Removed %s\n", shown.c_str());
        // Another file, such as a README, is removed too but is no unit that systemctl could
        // disable.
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
        // A single word stays on the line of the verb; several each follow a backslash and a line
        // break, so the command can still be pasted whole.
        line += (words.size() > 1 ? " \\\n        " : " ") + word;
    }
    return line + "\n";
}

// A timer and its service share the name before the last dot and count as one unit. Each name here
// ends in ".timer" or ".service", so the dot is always found.
std::size_t removedUnits(const std::vector<std::string>& removed) {
    std::unordered_set<std::string> units;
    for (const std::string& name : removed) {
        units.insert(name.substr(0, name.rfind('.')));
    }
    return units.size();
}

// Counts units, not files, and prints only the commands that the changes call for.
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
            // One entry per added unit, whereas `links` gets two, so the size of `timers` is the
            // count of added units.
            timers.push_back(plan.units[unit] + ".timer");
        }
    }
    std::fprintf(out, "Units of %zu events: %zu added, %zu changed, %zu removed, %zu unchanged.\n",
                 plan.units.size(), timers.size(), changed, removedUnits(outcome.removed), kept);
    if (changed + outcome.removed.size() + timers.size() == 0) {
        return;
    }
    std::string commands = "For the service manager to follow:\n";
    if (!outcome.removed.empty()) {
        commands += systemctlLine("disable --now", outcome.removed);
    }
    // Needed for changed or removed units only, since `systemctl enable` reloads the manager's
    // configuration itself.
    if (changed + outcome.removed.size() > 0) {
        commands += systemctlLine("daemon-reload", {});
    }
    if (!timers.empty()) {
        commands += systemctlLine("link", links) + systemctlLine("enable --now", timers);
    }
    std::fputs(commands.c_str(), out);
}

// Opens the directory, made when it is missing, if no other user may change it.
int openTarget(WriteDirectory& target, const std::string& directory, std::FILE* err) {
    const std::string shown = escapedText(directory);
    // Comes before the access check, so a directory that was missing exists by the time its owner
    // is looked at.
    if (target.open(directory.c_str()) != 0) {
        std::fprintf(err, "Cannot create directory %s\n", shown.c_str());
        return -1;
    }
    switch (target.access()) {
        case DirectoryAccess::own:
        case DirectoryAccess::stickyOwn:
            return 0;
        case DirectoryAccess::otherOwner:
            std::fprintf(err,
                         "Cannot export into %s: it belongs to another user, who could change "
                         "the units you link\n",
                         shown.c_str());
            return -1;
        // Leaves the switch for the message below it; the other cases return.
        case DirectoryAccess::othersWrite:
            break;
    }
    std::fprintf(err,
                 "Cannot export into %s: other users may write there, and it is no sticky "
                 "directory of yours\n",
                 shown.c_str());
    return -1;
}

}  // namespace

int exportSystemd(const ExportSource& source, const std::vector<ExportedEvent>& events,
                  const char* given, std::FILE* out, std::FILE* err) {
    const std::string directory = trimmedDirectory(given);
    // Tested before the target is opened, so this refusal does not create a directory.
    if (!fitsUnitValue(source.directory)) {
        std::fprintf(err, "Cannot export: systemd cannot be given the directory %s\n",
                     escapedText(source.directory).c_str());
        return -1;
    }
    WriteDirectory target;
    if (openTarget(target, directory, err) != 0) {
        return -1;
    }
    // Starts as the given path, which remains in use if it cannot be resolved.
    std::string absolute = directory;
    resolveDirectory(directory.c_str(), absolute);  // only the commands shown are the poorer
    Plan plan = planOf(source, events);
    // Must be added last: the README is taken from the back of `files` further down.
    plan.files.push_back({readmeName(source.fileName),
                          systemdReadmeText(absolute, source, plan.units), source.mode & 0666,
                          kNoEvent});
    std::unordered_set<std::string> wanted;
    for (const WantedFile& file : plan.files) {
        wanted.insert(file.name);
    }
    Scan scan;
    if (scanDirectory(target, source, wanted, directory, scan) != 0) {
        std::fprintf(err, "Cannot read directory %s: %s\n", escapedText(directory).c_str(),
                     lastErrorText());
        return -1;
    }
    // Names each obstacle before giving up, so that they can be dealt with in one go.
    for (const std::string& why : scan.inTheWay) {
        std::fprintf(err, "Cannot export: %s\n", why.c_str());
    }
    if (!scan.inTheWay.empty()) {
        return -1;
    }
    // Comes after the refusal above, so an export that is refused removes nothing.
    clearTemporaries(target, scan, wanted);
    Outcome outcome;
    Put readme = Put::kept;
    // The steps run left to right and the first failure skips the rest. Stale files go only once
    // the new units are in place, and an earlier failure leaves the README as it was.
    if (putUnits(target, scan, plan, events, directory, out, err, outcome) != 0 ||
        removeStale(target, scan, wanted, directory, out, err, outcome) != 0 ||
        putFile(target, scan, plan.files.back(), directory, out, err, readme) != 0) {
        return -1;
    }
    target.sync();
    writeSummary(plan, outcome, absolute, out);
    return 0;
}

}  // namespace tempolet
