/*
 * Runs recordPath() under different settings of the variables it reads and compares the path it
 * gives; no record file is needed.
 */
#include "records/record_path.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_variable.h"

namespace tempolet {

TEST(RecordPathTest, TheVariableThenTheXdgStateDirectoryThenHome) {
    // Each variable is set to its value for the case, or removed (null).
    struct Case {
        const char* runLog;
        const char* lowerCaseRunLog;
        const char* stateHome;
        const char* home;
        const char* path;
    };
    // An empty or relative XDG_STATE_HOME falls through to HOME, while a relative TEMPOLET_RUN_LOG
    // is taken as it is.
    const Case cases[] = {
        {"/var/log/jobs.log", nullptr, "/s", "/h", "/var/log/jobs.log"},
        {"relative.log", nullptr, nullptr, nullptr, "relative.log"},
        {"", nullptr, "/s", "/h", "/s/tempolet/runs.log"},
        {nullptr, nullptr, "not/absolute", "/h", "/h/.local/state/tempolet/runs.log"},
        {nullptr, nullptr, "", "/h", "/h/.local/state/tempolet/runs.log"},
        {nullptr, "/lower/case", nullptr, "/h", "/h/.local/state/tempolet/runs.log"},
        {nullptr, nullptr, nullptr, "", ""},
        {nullptr, nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // Every variable is set or removed in each round, so the environment the test was started
        // in cannot change the outcome. The lower-case name is there to show that it is ignored.
        ScopedVariable runLog("TEMPOLET_RUN_LOG", c.runLog);
        ScopedVariable lowerCaseRunLog("tempolet_run_log", c.lowerCaseRunLog);
        ScopedVariable stateHome("XDG_STATE_HOME", c.stateHome);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(recordPath(), c.path);
    }
}

}  // namespace tempolet
