#pragma once
// The words for a file that an open refused as another user's, for tempolet-run
// and tempolet-check alike.

#include <string>

#include "platform/shared_file.h"

namespace tempolet {

// Why `refusal` refused a file, as a message says it: `file` names it ("it",
// "LogFile 'x.log'"), `itsDirectory` its directory ("its directory", "the
// directory of LogFile 'x.log'"). `access` is the open's: with ACCESS_OWN_ONLY
// a file of another user is refused in every directory, otherwise only in one
// that others may write. `above` is the directory above, which the two
// refusals of a directory above name. Empty for PlantedRefusal::none.
std::string refusalText(PlantedRefusal refusal, int access, const std::string& file,
                        const std::string& itsDirectory, const std::string& above);

}  // namespace tempolet
