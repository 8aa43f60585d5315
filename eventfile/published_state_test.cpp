#include "eventfile/published_state.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "eventfile/loader.h"
#include "platform/error_text.h"
#include "platform/memory_file.h"
#include "schedule/event_identity.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

void ignoreReport(void*, const LoadReport&) {}

PublishedState sample() {
    PublishedState state;
    state.readAt = 1709899203;
    state.generation = 7;
    state.file = {2049, 393231, 120, 1709899100, 123456789};
    state.settings = 0x0123456789abcdefull;
    state.events = {0xa8a044daffa04fbcull, 0, 0xffffffffffffffffull, 0xa8a044daffa04fbcull};
    return state;
}

// What is written reads back the same, whatever the running line holds.
TEST(PublishedState, ReadsBackWhatWasWritten) {
    const RunningEvent running[] = {
        {},
        {true, 3, 1709899200, true, "Slow"},
        {true, 1, 1709899200, false, ""},
        {true, 4000000000u, 0, true, "Tab\tand  blanks \x1b[2K\n"},
        {true, 1, 253402300799, true, "The last second of 9999"},
        {true, 2, 1709899200, true, std::string(39, '\xff')},
    };
    for (const RunningEvent& event : running) {
        PublishedState state = sample();
        state.running = event;
        const std::string text = formatPublishedState(state);
        EXPECT_EQ(text.substr(kRunningLineOffset, kRunningLineSize), formatRunningLine(event));
        PublishedState read;
        ASSERT_EQ(parsePublishedState(text, read), 0) << text;
        EXPECT_EQ(read, state) << text;
    }
    PublishedState none;
    PublishedState read;
    ASSERT_EQ(parsePublishedState(formatPublishedState(none), read), 0);
    EXPECT_EQ(read, none);
}

// The start and the end of a command rewrite the running line in place; a
// name longer than any event's is cut rather than let out of its line.
TEST(PublishedState, TheRunningLineIsRewrittenInPlace) {
    std::string text = formatPublishedState(sample());
    text.replace(kRunningLineOffset, kRunningLineSize,
                 formatRunningLine({true, 2, 1709899260, false, std::string(60, 'n')}));
    PublishedState read;
    ASSERT_EQ(parsePublishedState(text, read), 0);
    EXPECT_EQ(read.running, (RunningEvent{true, 2, 1709899260, false, std::string(39, 'n')}));
    EXPECT_EQ(read.events, sample().events);
}

// A text that another writer or a torn reading left is refused whole; what
// follows the end line (a longer text not yet cut to size) is not.
TEST(PublishedState, RefusesAnyTextNotWhole) {
    const std::string whole = formatPublishedState(sample());
    const std::size_t endLine = whole.size() - 6;
    const std::pair<std::string, int> cases[] = {
        {whole + "00000000000000ff\nend 7\n", 0},
        // The start of one load's text and the end of another's.
        {whole.substr(0, endLine) + "end 8\n", -1},
        {whole.substr(0, endLine), -1},
        {whole.substr(0, whole.size() - 1), -1},
        {whole.substr(0, whole.find("events")), -1},
        {"tempolet-state 2" + whole.substr(16), -1},
        {whole.substr(0, kRunningLineOffset) + "running -\n" +
             whole.substr(kRunningLineOffset + kRunningLineSize),
         -1},
        {std::string(whole).replace(whole.find("events 4"), 8, "events 5"), -1},
        {std::string(whole).replace(whole.find("events 4"), 8, "events 99999999999"), -1},
        {std::string(whole).replace(whole.find("read "), 6, "read x"), -1},
        // A name longer than an event's, which no scheduler writes.
        {std::string(whole).replace(kRunningLineOffset, kRunningLineSize,
                                    "running 1 1 scheduled " + std::string(80, 'a') +
                                        std::string(kRunningLineSize - 103, ' ') + "\n"),
         -1},
        {std::string(whole).replace(kRunningLineOffset, kRunningLineSize,
                                    "running 1 1 scheduled " + std::string(78, 'a') +
                                        std::string(kRunningLineSize - 101, ' ') + "\n"),
         0},
        {std::string(whole).replace(whole.find("\nff"), 3, "\nfg"), -1},
        // Moments no clock shows, which a process of the user may write.
        {std::string(whole).replace(whole.find("read 1709899203"), 15, "read -1"), -1},
        {std::string(whole).replace(whole.find("read 1709899203"), 15, "read 253402300800"), -1},
        {std::string(whole).replace(kRunningLineOffset, kRunningLineSize,
                                    formatRunningLine({true, 1, 1709899200, true, "A"})
                                            .replace(8, 10, "-100000000000")
                                            .substr(0, kRunningLineSize - 4) +
                                        "   \n"),
         -1},
        {std::string(whole).replace(whole.find("file "), 10, "file 99999999999999999999"), -1},
        {"", -1},
    };
    for (const auto& [text, expected] : cases) {
        PublishedState read;
        EXPECT_EQ(parsePublishedState(text, read), expected) << text;
    }
}

// The scheduler's calls, read as tempolet-check reads them: from the process's
// open files, by the memory file's name.
TEST(PublishedState, TheSchedulersStateIsReadFromItsOpenFiles) {
    ScratchDirectory dir;
    const std::string path =
        dir.write("jobs.cfg", "BatchFile run.sh\n\"A\" All 10:00 a\n\"B\" Mon 11:00 b\n");
    SchedulerConfig config;
    ASSERT_EQ(readEventFile(config, path.c_str(), ignoreReport, nullptr), 0);
    FileStamp stamp;
    ASSERT_EQ(fileStampOf(path.c_str(), stamp), 0);
    publishLoad(config, stamp, 1709899203);
    std::string text;
    ASSERT_EQ(readMemoryFileOf(getpid(), kPublishedStateName, text, kLongestPublishedState), 0)
        << lastErrorText();
    PublishedState read;
    ASSERT_EQ(parsePublishedState(text, read), 0) << text;
    EXPECT_EQ(read.readAt, 1709899203);
    EXPECT_EQ(read.file, stamp);
    EXPECT_EQ(read.settings, settingsIdentity("run.sh", ""));
    ASSERT_EQ(read.events.size(), 2u);
    EXPECT_EQ(read.events[1], eventIdentity(*config.events.head()->next));
    EXPECT_FALSE(read.running.running);

    publishRunStart(2, "B", 1709899260, true);
    ASSERT_EQ(readMemoryFileOf(getpid(), kPublishedStateName, text, kLongestPublishedState), 0);
    ASSERT_EQ(parsePublishedState(text, read), 0);
    EXPECT_EQ(read.running, (RunningEvent{true, 2, 1709899260, true, "B"}));
    publishRunEnd();
    ASSERT_EQ(readMemoryFileOf(getpid(), kPublishedStateName, text, kLongestPublishedState), 0);
    ASSERT_EQ(parsePublishedState(text, read), 0);
    EXPECT_FALSE(read.running.running);

    // A reload with fewer events leaves no trace of the longer text.
    SchedulerConfig smaller;
    ASSERT_EQ(readEventFile(smaller, dir.write("small.cfg", "").c_str(), ignoreReport, nullptr), 0);
    publishLoad(smaller, stamp, 1709899300);
    ASSERT_EQ(readMemoryFileOf(getpid(), kPublishedStateName, text, kLongestPublishedState), 0);
    ASSERT_EQ(parsePublishedState(text, read), 0) << text;
    EXPECT_EQ(read.readAt, 1709899300);
    EXPECT_TRUE(read.events.empty());
    EXPECT_TRUE(text.ends_with("events 0\nend " + std::to_string(read.generation) + "\n"));
    EXPECT_EQ(readMemoryFileOf(getpid(), kPublishedStateName, text, text.size() - 1), -1);
}

}  // namespace
}  // namespace tempolet
