// Fuzzes the reading of the state a running scheduler publishes, which
// tempolet-check reads from another process (root may read another user's).
// Input: the text.
//
// Invariant: a text that reads is one that the scheduler could have written:
// written again, it reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "eventfile/published_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tempolet::PublishedState state;
    if (tempolet::parsePublishedState(text, state) != 0) {
        return 0;
    }
    tempolet::PublishedState again;
    if (tempolet::parsePublishedState(tempolet::formatPublishedState(state), again) != 0 ||
        !(again == state)) {
        std::fprintf(stderr, "invariant broken: a state read reads back the same\n");
        std::abort();
    }
    return 0;
}
