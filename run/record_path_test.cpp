/*
 * Runs recordPath on made-up environments, so that the variables of the test's own process play no
 * part.
 */
#include "run/record_path.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tempolet {
namespace {

// The environment of the case under way. It is shared this way because recordPath takes a plain
// function pointer, which cannot carry a map along.
std::map<std::string, std::string>* fakeEnvironment = nullptr;

// The pointer given back belongs to the map, so it holds while the map is alive and the entry
// unchanged.
const char* lookupFake(const char* name) {
    auto found = fakeEnvironment->find(name);
    return found == fakeEnvironment->end() ? nullptr : found->second.c_str();
}

TEST(RecordPathTest, TheVariableThenTheXdgStateDirectoryThenHome) {
    struct Case {
        std::map<std::string, std::string> environment;
        const char* path;
    };
    const Case cases[] = {
        {{{"TEMPOLET_RUN_LOG", "/var/log/jobs.log"}, {"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}},
         "/var/log/jobs.log"},
        {{{"TEMPOLET_RUN_LOG", "relative.log"}}, "relative.log"},
        {{{"TEMPOLET_RUN_LOG", ""}, {"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}},
         "/s/tempolet/runs.log"},
        {{{"XDG_STATE_HOME", "not/absolute"}, {"HOME", "/h"}}, "/h/.local/state/tempolet/runs.log"},
        {{{"XDG_STATE_HOME", ""}, {"HOME", "/h"}}, "/h/.local/state/tempolet/runs.log"},
        {{{"tempolet_run_log", "/lower/case"}, {"HOME", "/h"}},
         "/h/.local/state/tempolet/runs.log"},
        {{{"HOME", ""}}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> environment = c.environment;
        fakeEnvironment = &environment;
        EXPECT_EQ(recordPath(lookupFake), c.path);
    }
    // The last map died with its turn of the loop; the pointer must not outlive it.
    fakeEnvironment = nullptr;
}

}  // namespace
}  // namespace tempolet
