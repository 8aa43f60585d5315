#include "check/status/run_state.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eventfile/loader.h"
#include "platform/file_stamp.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// Equal events are matched in their order: a copy of an event is a new one,
// and the scheduler's number of an event leads to its place in the file now.
TEST(MatchLoaded, EqualEventsMatchInTheirOrder) {
    struct Case {
        std::vector<std::uint64_t> loaded, current;
        std::vector<bool> has;
        std::size_t dropped;
    };
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3, 4}, {true, true, true, false}, 0},
        {{1, 2, 3}, {3, 1}, {true, true}, 1},
        {{1, 1}, {1, 1, 1}, {true, true, false}, 0},
        {{5, 1, 5}, {5}, {true}, 2},
        {{}, {7}, {false}, 0},
        {{7}, {}, {}, 1},
    };
    for (const Case& c : cases) {
        std::size_t dropped = 99;
        EXPECT_EQ(matchLoaded(c.loaded, c.current, dropped), c.has);
        EXPECT_EQ(dropped, c.dropped);
    }
    const std::vector<std::uint64_t> loaded = {1, 5, 2, 5};
    const std::vector<std::uint64_t> current = {9, 5, 1, 2, 8};
    const std::uint32_t expected[] = {3, 2, 4, 0, 0};  // the second 5 is gone
    for (std::uint32_t number = 1; number <= 5; ++number) {
        EXPECT_EQ(currentNumberOf(number, loaded, current), expected[number - 1]) << number;
    }
    EXPECT_EQ(currentNumberOf(0, loaded, current), 0u);
}

// The unit is told from the process's control group; a user's own manager
// is reached with --user, another user's only by the signal.
TEST(ReloadCommand, ByTheUnitTheSchedulerRunsIn) {
    const std::pair<const char*, const char*> cases[] = {
        {"/system.slice/system-tempolet.slice/tempolet@jobs.service",
         "systemctl reload tempolet@jobs"},
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/tempolet@jobs.service",
         "systemctl --user reload tempolet@jobs"},
        {"/user.slice/user-1001.slice/user@1001.service/app.slice/tempolet@jobs.service",
         "kill -USR1 4242"},
        {"/system.slice/system-tempolet.slice/tempolet@a\\x2db.service",
         "systemctl reload 'tempolet@a\\x2db'"},
        {"/system.slice/cron.service", "kill -USR1 4242"},
        {"/user.slice/user-1000.slice/session-3.scope", "kill -USR1 4242"},
        {"/system.slice/tempolet@.service", "kill -USR1 4242"},
        {"/system.slice/tempolet.service", "kill -USR1 4242"},
        {"", "kill -USR1 4242"},
    };
    for (const auto& [group, command] : cases) {
        EXPECT_EQ(reloadCommand(group, 4242, 1000), command) << group;
    }
}

void ignoreReport(void*, const LoadReport&) {}

// Without a scheduler's process there is nothing to read; a process that keeps
// no state, or one that may not be read, says why.
TEST(ReadRunState, SaysWhatIsNotKnown) {
    ScratchDirectory dir;
    const std::string path = dir.write("jobs.cfg", "\"A\" All 10:00 a\n");
    SchedulerConfig config;
    ASSERT_EQ(readEventFile(config, path.c_str(), ignoreReport, nullptr), 0);
    EXPECT_EQ(readRunState(0, config, path.c_str()).known, RunStateView::Known::noScheduler);
    const RunStateView init = readRunState(1, config, path.c_str());
    EXPECT_TRUE(init.known == RunStateView::Known::notPublished ||
                init.known == RunStateView::Known::unreadable);
    EXPECT_FALSE(init.problem.empty());

    // This process as the scheduler: it read the file, which then gained an event.
    FileStamp stamp;
    ASSERT_EQ(fileStampOf(path.c_str(), stamp), 0);
    publishLoad(config, stamp, 1709899203);
    RunStateView view = readRunState(getpid(), config, path.c_str());
    ASSERT_EQ(view.known, RunStateView::Known::yes) << view.problem;
    EXPECT_FALSE(view.changed);
    EXPECT_EQ(view.state.readAt, 1709899203);
    dir.write("jobs.cfg", "\"A\" All 10:00 a\n\"B\" All 11:00 b\n");
    SchedulerConfig changed;
    ASSERT_EQ(readEventFile(changed, path.c_str(), ignoreReport, nullptr), 0);
    view = readRunState(getpid(), changed, path.c_str());
    EXPECT_TRUE(view.changed);
    EXPECT_EQ(view.loaded, (std::vector<bool>{true, false}));
    EXPECT_EQ(view.added, 1u);
    EXPECT_NE(view.reload.find(std::to_string(getpid())), std::string::npos) << view.reload;
    // The same events read with the file's stamp changed is no change.
    publishLoad(changed, stamp, 1709899300);
    EXPECT_FALSE(readRunState(getpid(), changed, path.c_str()).changed);
}

// Within a day events run in the order of the file: the same events in another
// order (as --reorder -i writes them) are a change that a reload makes.
TEST(ReadRunState, TheSameEventsInAnotherOrderAreAChange) {
    ScratchDirectory dir;
    const std::string path = dir.write("jobs.cfg", "\"B\" All 11:00 b\n\"A\" All 10:00 a\n");
    SchedulerConfig config;
    ASSERT_EQ(readEventFile(config, path.c_str(), ignoreReport, nullptr), 0);
    FileStamp stamp;
    ASSERT_EQ(fileStampOf(path.c_str(), stamp), 0);
    publishLoad(config, stamp, 1709899203);
    dir.write("jobs.cfg", "\"A\" All 10:00 a\n\"B\" All 11:00 b\n; sorted\n");
    SchedulerConfig sorted;
    ASSERT_EQ(readEventFile(sorted, path.c_str(), ignoreReport, nullptr), 0);
    const RunStateView view = readRunState(getpid(), sorted, path.c_str());
    EXPECT_TRUE(view.changed);
    EXPECT_TRUE(view.reordered);
    EXPECT_EQ(view.loaded, (std::vector<bool>{true, true}));
    EXPECT_EQ(view.added + view.dropped, 0u);
}

// A file as the scheduler read it (its stamp the same) holds every event it
// has, though a %NAME% in it has another value here than in the scheduler.
TEST(ReadRunState, AFileAsItWasReadHasEveryEventLoaded) {
    ScratchDirectory dir;
    const std::string path = dir.write("jobs.cfg", "\"A\" All 10:00 \"echo %TEMPOLET_TEST_X%\"\n");
    SchedulerConfig there;
    ASSERT_EQ(setenv("TEMPOLET_TEST_X", "there", 1), 0);
    ASSERT_EQ(readEventFile(there, path.c_str(), ignoreReport, nullptr), 0);
    FileStamp stamp;
    ASSERT_EQ(fileStampOf(path.c_str(), stamp), 0);
    publishLoad(there, stamp, 1709899203);
    SchedulerConfig here;
    ASSERT_EQ(setenv("TEMPOLET_TEST_X", "here", 1), 0);
    ASSERT_EQ(readEventFile(here, path.c_str(), ignoreReport, nullptr), 0);
    unsetenv("TEMPOLET_TEST_X");
    const RunStateView view = readRunState(getpid(), here, path.c_str());
    EXPECT_FALSE(view.changed);
    EXPECT_EQ(view.loaded, std::vector<bool>{true});
    EXPECT_EQ(view.added + view.dropped, 0u);
}

}  // namespace
}  // namespace tempolet
