/*
 * Builds the sentence for a refusal from a fixed phrase per case and the names the caller passes
 * in, so the caller decides how the file and its directory are spoken of.
 */
#include "support/refusal_text.h"

namespace tempolet {
namespace {

// Has no joint of its own: a case puts a blank or a comma before it.
constexpr char kSharedDirectory[] = "in a directory that other users may write";

}  // namespace

std::string refusalText(PlantedRefusal refusal, int access, const std::string& file,
                        const std::string& itsDirectory, const std::string& above) {
    // Only the two cases for a directory above use this; elsewhere `above` leaves no trace in the
    // text.
    const std::string directoryAbove = "the directory '" + above + "' above " + file;
    switch (refusal) {
        case PlantedRefusal::symbolicLink:
            return file + " is a symbolic link " + kSharedDirectory;
        case PlantedRefusal::otherOwner:
            return file + " belongs to another user" +
                   ((access & ACCESS_OWN_ONLY) != 0 ? "" : std::string(", ") + kSharedDirectory);
        case PlantedRefusal::otherLinks:
            return file + " has other hard links, " + kSharedDirectory;
        case PlantedRefusal::otherDirectory:
            return itsDirectory + " belongs to another user";
        case PlantedRefusal::otherReader:
            // The percent signs are literal, so the result must reach a printf-style call as an
            // argument, not as the format.
            return file +
                   " belongs to another user, or others may read it, and it would get "
                   "%NAME% values";
        case PlantedRefusal::aboveOtherOwner:
            return directoryAbove + " belongs to another user";
        case PlantedRefusal::aboveOthersWrite:
            return directoryAbove + " may be written by other users and is not sticky";
        // PlantedRefusal::none ends here, as does a value with no case.
        default:
            return "";
    }
}

}  // namespace tempolet
