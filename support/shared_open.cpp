#include "support/shared_open.h"

#include "platform/signals.h"
#include "platform/sleep.h"

namespace tempolet {
namespace {

// Calls `attempt` until it succeeds, fails for a reason other than a denied
// access, `retries` further attempts have been made, or a stop is requested.
template <typename Result, typename Attempt>
Result retryWhileDenied(int retries, Result failure, Attempt attempt) {
    for (int made = 0;; ++made) {
        Result result = attempt();
        if (result != failure || !openRefusedAccess() || made >= retries || stopRequested()) {
            return result;
        }
        sleepSeconds(1);
    }
}

}  // namespace

int openSharedHandle(const char* path, int access, int sharing, int permission, int retries) {
    return retryWhileDenied(retries, -1,
                            [&] { return openSharedFile(path, access, sharing, permission); });
}

std::FILE* openSharedStream(const char* path, const char* mode, int sharing, int retries,
                            int extraAccess) {
    return retryWhileDenied(retries, static_cast<std::FILE*>(nullptr),
                            [&] { return openSharedFileStream(path, mode, sharing, extraAccess); });
}

}  // namespace tempolet
