#include "check/analysis/safety.h"

#include "check/check_text.h"
#include "platform/file_access.h"
#include "support/busy_flag.h"
#include "support/control_text.h"
#include "support/path_text.h"
#include "support/refusal_text.h"

namespace tempolet {
namespace {

// The logger keeps this much of a LogFile path, the configuration of a
// BatchFile path.
constexpr std::size_t kPathKept = 259;

// The user or group that an ACL entry names.
std::string aclEntry(const OtherWriter& writer) {
    // Any kind but aclUser comes out as a group, so only aclUser and aclGroup may be passed.
    return (writer.kind == OtherWriter::aclUser ? "user " : "group ") + quoted(writer.name);
}

// Who an ACL, which `ls -l` shows only as a '+', lets write the directory of
// `path`, as " (...)"; empty when no ACL entry is the reason.
std::string aclReason(const std::string& path) {
    // The directory is asked, not the file: whoever may write the directory can put a link or a
    // file of their own at `path`.
    const OtherWriter writer = otherWriterOf(directoryOf(path).c_str());
    // Another owner, a plain group or everyone is left out, since `ls -l` shows those by itself.
    const bool acl = writer.kind == OtherWriter::aclUser || writer.kind == OtherWriter::aclGroup ||
                     writer.kind == OtherWriter::aclUnreadable;
    return acl ? " (" + otherWriterText(writer) + ")" : "";
}

// A path as a shell word that can be pasted, byte for byte, from a line whose
// controls are escaped.
std::string pastable(const char* path) {
    return holdsControls(path, ControlEscape::word) ? dollarQuoted(path) : shellQuote(path);
}

// A default ACL changes nothing of the directory itself, but every file made
// in it from now on (an editor's new copy of the event file) gets its entries.
void warnOnInherited(const std::string& directory, const std::string& user,
                     std::vector<LineReport>& warnings) {
    const OtherWriter heir = inheritedWriterOf(directory.c_str());
    if (heir.kind == OtherWriter::none) {
        return;
    }
    // An unreadable ACL gives no name to show, hence "others".
    const std::string who = heir.kind == OtherWriter::aclUnreadable ? "others" : aclEntry(heir);
    warnings.push_back(warningAt(
        0,
        "the directory " + quoted(directory) + " of the event file has a default ACL that lets " +
            who + " write the files made in it from now on: a new copy of the event file, as " +
            "an editor may save it, could be changed by them, and with it what tempolet runs " +
            "as " + user,
        "remove the default ACL: setfacl -k " + pastable(directory.c_str())));
}

// Goes from the file outwards: the file, its directory, then what lies above. A finding on the
// file does not end the search, because mending the file alone leaves the directory open; a
// finding on the directory does end it. One call adds three warnings at most: file, default ACL
// and a directory above.
void warnOnWriters(const char* eventPath, std::vector<LineReport>& warnings) {
    const std::string user = quoted(currentUserName());
    const OtherWriter file = otherWriterOf(eventPath);
    // For a file that belongs to someone else chmod is no cure, since its owner can set the mode
    // back; the advice is then to keep a copy.
    if (file.kind != OtherWriter::none) {
        warnings.push_back(warningAt(
            0,
            "the event file " + quoted(eventPath) + " can be written by users other than " + user +
                " (" + otherWriterText(file) + "): they can change what tempolet runs as " + user,
            file.kind == OtherWriter::owner
                ? "keep a copy of your own that only you may write"
                : "let only its owner write it: chmod go-w " + pastable(eventPath)));
    }
    // Replacing a file takes write access to its directory, not to the file, so an event file
    // closed to others can still be swapped through here.
    const std::string directory = directoryOf(eventPath);
    const OtherWriter holder = otherWriterOf(directory.c_str());
    if (holder.kind != OtherWriter::none) {
        warnings.push_back(warningAt(
            0,
            "the directory " + quoted(directory) +
                " of the event file can be written by users other than " + user + " (" +
                otherWriterText(holder) + "): they can replace the event file, and with it what " +
                "tempolet runs as " + user,
            "give each tempolet a directory that only its user may write, and keep its event "
            "file there"));
        return;  // the directories above matter once this one is safe
    }
    // Reached only when nobody else may write the directory itself; its default ACL can still open
    // the files made later.
    warnOnInherited(directory, user, warnings);
    std::string above;
    // `above` receives the directory that was found, which the warning names.
    const OtherWriter mover = otherWriterAbove(directory.c_str(), above);
    if (mover.kind != OtherWriter::none) {
        warnings.push_back(warningAt(
            0,
            "the directory " + quoted(above) + " above the event file can be written by users " +
                "other than " + user + " (" + otherWriterText(mover) +
                "): they can move the event " +
                "file's directory away and put another in its place, and with it what " +
                "tempolet runs as " + user,
            "give each tempolet a directory that only its user may write, and keep its event "
            "file there"));
    }
}

// paths.cpp stays silent about an event file that is its own busy flag and leaves it to this
// warning, so both must keep to the same test, isEventFile().
void warnOnOwnFlag(const char* eventPath, std::vector<LineReport>& warnings) {
    const BusyFlag flag(eventPath);
    if (!flag.isEventFile()) {
        return;
    }
    std::string renamed = eventPath;
    // The name is changed inside the string's own buffer, terminator counted, and size() does not
    // follow the change. The text below therefore reads it through c_str(), up to the terminator.
    changeExtension(renamed.data(), renamed.size() + 1, ".cfg");
    warnings.push_back(warningAt(0,
                                 "the event file " + quoted(eventPath) +
                                     " is its own busy flag: tempolet cannot lock it and read it "
                                     "at once, and says \"TEMPOLET already running on " +
                                     std::string(eventPath) + "\"",
                                 "rename it, for example to " + quoted(renamed.c_str())));
}

void warnOnCutPath(std::uint32_t line, const char* statement, const std::string& given,
                   std::vector<LineReport>& warnings) {
    // A path of 259 characters passes and one of 260 is reported. size() counts bytes, so a letter
    // that takes two bytes in UTF-8 counts twice.
    if (given.size() > kPathKept) {
        warnings.push_back(
            warningAt(line,
                      std::string("the ") + statement + " path has " +
                          std::to_string(given.size()) + " characters; tempolet keeps the first " +
                          std::to_string(kPathKept) + ": " + quoted(given.substr(0, kPathKept)),
                      "shorten it to " + std::to_string(kPathKept) + " characters"));
    }
}

}  // namespace

std::string otherWriterText(const OtherWriter& writer) {
    switch (writer.kind) {
        case OtherWriter::owner:
            return "it belongs to " + quoted(writer.name);
        case OtherWriter::group:
            return "its group " + quoted(writer.name) + " may write it";
        case OtherWriter::aclUser:
        case OtherWriter::aclGroup:
            return "an ACL lets " + aclEntry(writer) + " write it";
        case OtherWriter::aclUnreadable:
            return "it has an ACL of a form that tempolet cannot read, which may let others "
                   "write it";
        // `none` would land here too and read as "everyone", so callers rule it out first.
        default:
            return "everyone may write it";
    }
}

// Name and command are tested apart, so one line can get two warnings. Only the second says that
// the controls stay in what is run.
void warnOnControls(std::uint32_t line, const EventFields& fields,
                    std::vector<LineReport>& warnings) {
    const std::string inName = controlsIn(fields.name);
    if (!inName.empty()) {
        warnings.push_back(warningAt(line,
                                     "the name holds control characters (" + inName +
                                         "), which a terminal acts on: tempolet shows them "
                                         "escaped, as here",
                                     "remove them from the name"));
    }
    const std::string inCommand = controlsIn(fields.command);
    if (!inCommand.empty()) {
        warnings.push_back(
            warningAt(line,
                      "the command holds control characters (" + inCommand +
                          "), which a terminal acts on: tempolet shows them escaped, as here, "
                          "and runs the command with them",
                      "remove them; a command that must print one can make it, as "
                      "printf '\\033' does"));
    }
}

std::vector<LineReport> safetyWarnings(const CheckedFile& file, const char* eventPath) {
    std::vector<LineReport> warnings;
    // Standard input has no file or directory to ask about, but the paths in its statements are
    // still measured below.
    if (eventPath != nullptr) {
        warnOnWriters(eventPath, warnings);
        warnOnOwnFlag(eventPath, warnings);
    }
    warnOnCutPath(file.logFileLine, "LogFile", file.logFileGiven, warnings);
    warnOnCutPath(file.batchFileLine, "BatchFile", file.batchFileGiven, warnings);
    return warnings;
}

std::string whyRefusedAsPlanted(const std::string& path, int access, const std::string& what) {
    const PlantedRefusal refusal = plantedRefusalAt(path.c_str(), access);
    const std::string text = refusalText(refusal, access, what, "the directory of " + what, "");
    // These three refusals depend on who else may write the directory, so an ACL that allows it is
    // added in brackets; mode bits alone would not explain the refusal. Any other text is returned
    // as it is, also when nothing is refused.
    const bool shared = refusal == PlantedRefusal::symbolicLink ||
                        refusal == PlantedRefusal::otherOwner ||
                        refusal == PlantedRefusal::otherLinks;
    return shared ? text + aclReason(path) : text;
}

}  // namespace tempolet
