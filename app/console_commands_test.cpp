/*
 * Types scripted keys into the console commands on a fake clock and compares what they return,
 * print and run. A test scripts its keys first, then makes the call, with standard output captured
 * where the text matters, and reads elapsed() to see how long the call waited. The commands act on
 * the global currentConfig, which the fixture makes and drops and load() fills. Expected log lines
 * carry the time, so the clock is set back to noon before a command is run again in the same test.
 */
#include "app/console_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/current_config.h"
#include "platform/console.h"
#include "platform/key_codes.h"
#include "schedule/event_parser.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_commands.h"
#include "tests/support/fake_sleep.h"
#include "tests/support/scripted_keys.h"

namespace tempolet {
namespace {

// Keys typed by one case of a table.
using Script = std::function<void(ScriptedKeys&)>;

// The console commands on the fake clock, the fake sleep and scripted keys:
// a current configuration of `E1` .. `En`, all at 18:00, and a clock at noon.
class ConsoleCommandsTest : public ::testing::Test {
  protected:
    ConsoleCommandsTest() {
        currentConfig = std::make_unique<SchedulerConfig>();
        // ECHO_TIME puts the 12:00:00 in front of the log lines that the tests expect on standard
        // output.
        currentConfig->logger.configure(nullptr, nullptr, LOG_CLOSE_EACH | ECHO_TIME);
    }
    // A destructor's body runs before the members go, so the global configuration is dropped while
    // the fake clock still exists.
    ~ConsoleCommandsTest() override { currentConfig.reset(); }

    // A failed ASSERT leaves only this function, not the test that called it. For n = 2 the line
    // is "E2" All 18:00 "echo ran-2" V, so the command that runs tells which event was picked.
    void load(int count) {
        for (int n = 1; n <= count; ++n) {
            std::string line =
                "\"E" + std::to_string(n) + "\" All 18:00 \"echo ran-" + std::to_string(n) + "\" V";
            ASSERT_EQ(parseEventLine(currentConfig->events, line.c_str()), 0);
        }
    }

    // Milliseconds since the test began.
    std::uint32_t elapsed() const { return clock_.milliseconds() - started_; }

    // The order of these members matters: sleep_ takes the address of clock_, and started_ reads
    // it. The zone is UTC so that noon in utcTime() is also printed as noon.
    ScopedTimeZone zone_{"UTC0"};
    FakeClock clock_{utcTime("2024-03-08 12:00:00")};
    FakeSleep sleep_{&clock_};
    FakeCommands commands_;
    // Set again by tests that time a second step.
    std::uint32_t started_ = clock_.milliseconds();
};

// What timedScan("%u") gives for the keys of `script`, what it echoed, and
// the number it read.
struct Scanned {
    int result;
    std::string echo;
    // Stays 0 when the line gave no number.
    unsigned number;
};

// The keys are scripted before the capture starts, and the capture ends only after timedScan() has
// returned, so the echo holds just what the prompt wrote.
Scanned scan(FakeClock& clock, const Script& script) {
    ScriptedKeys keys(clock);
    script(keys);
    unsigned number = 0;
    testing::internal::CaptureStdout();
    int result = timedScan("%u", 30, &number);
    return {result, testing::internal::GetCapturedStdout(), number};
}

TEST_F(ConsoleCommandsTest, TheLineEditor) {
    struct Case {
        const char* what;
        Script script;
        Scanned expected;
    };
    // With the 3 behind them these zeros make 255 characters, which fills the line. The 9 is the
    // 256th: it rings the bell and is dropped, so the number is 3 and not 39.
    const std::string zeros(254, '0');
    const Case cases[] = {
        {"Backspace erases", [](ScriptedKeys& k) { k.type("12\b5\r"); }, {1, "12\b \b5\r\n", 15}},
        {"Left erases like Backspace; other extended keys do nothing",
         [](ScriptedKeys& k) {
             // The first Left erases the 9; the second Left and the Backspace find an empty line
             // and echo nothing. What remains is 13.
             k.type("9")
                 .extended(KEY_PREFIX_CURSOR, SCAN_LEFT)
                 .extended(KEY_PREFIX_CURSOR, SCAN_LEFT)
                 .type("\b13")
                 .extended(KEY_PREFIX_CURSOR, SCAN_RIGHT)
                 .extended(KEY_PREFIX_CURSOR, SCAN_UP)
                 .extended(KEY_PREFIX_CURSOR, SCAN_HOME)
                 .extended(KEY_PREFIX_ALT, SCAN_F1)
                 .extended(KEY_PREFIX_ALT, SCAN_F12)
                 .type("\r");
         },
         {1, "9\b \b13\r\n", 13}},
        {"control codes and codes past 126 are ignored",
         [](ScriptedKeys& k) {
             // The literal is split because a hex escape takes every hex digit that follows:
             // unsplit, \x7f and the 0 would be read as one code.
             k.type(
                 "\t4\x01\x1b\x7f"
                 "0\xe9\xff\r");
         },
         {1, "40\r\n", 40}},
        {"a raw 0 or 224 key takes no later key with it",
         [](ScriptedKeys& k) {
             // If the editor took the next key as a scan code here, the 1 or the 2 would be
             // missing from the 12.
             k.extended(KEY_PREFIX_ALT, 0).type("1").extended(KEY_PREFIX_CURSOR, 0).type("2\r");
         },
         {1, "12\r\n", 12}},
        {"the line holds 255 characters; one more rings the bell and is dropped",
         [&](ScriptedKeys& k) { k.type(zeros + "39\r"); },
         {1, zeros + "3\a\r\n", 3}},
        {"text that is no number", [](ScriptedKeys& k) { k.type("x7\r"); }, {0, "x7\r\n", 0}},
        {"an empty line", [](ScriptedKeys& k) { k.type("\b\r"); }, {-1, "\r\n", 0}},
    };
    for (const Case& c : cases) {
        const Scanned got = scan(clock_, c.script);
        EXPECT_EQ(got.result, c.expected.result) << c.what;
        // The echo tells apart two cases that both give -1: an empty line echoes "\r\n", a
        // time-out echoes nothing.
        EXPECT_EQ(got.echo, c.expected.echo) << c.what;
        EXPECT_EQ(got.number, c.expected.number) << c.what;
    }
    // One missed Enter would add 30 seconds, so a single bound covers the whole table.
    EXPECT_LT(elapsed(), 1000u) << "a key went unseen until a time-out";
}

// The 30 seconds start again at every key, whatever key it is; the
// keyboard is looked at every 20 ms and the program sleeps in between.
TEST_F(ConsoleCommandsTest, ThePromptTimesOutThirtySecondsAfterTheLastKey) {
    Scanned alone = scan(clock_, [](ScriptedKeys&) {});
    EXPECT_EQ(alone.result, -1);
    EXPECT_EQ(alone.echo, "") << "nothing is written on a time-out";
    EXPECT_GE(elapsed(), 30000u);
    EXPECT_LT(elapsed(), 30100u);
    // The two are equal only if all the time that passed was spent in the fake sleep.
    EXPECT_EQ(std::uint64_t{elapsed()}, sleep_.waited()) << "the wait did not sleep";

    started_ = clock_.milliseconds();
    Scanned slow = scan(clock_, [](ScriptedKeys& k) {
        // The gaps add up to 109 s, yet none reaches 30 s. Right must restart the wait although
        // the editor ignores it: from the 1 to the 9 it is 40 s. The 9 is erased again, which
        // leaves 1.
        k.type("1", 20000)
            .extended(KEY_PREFIX_CURSOR, SCAN_RIGHT, 20000)
            .type("9", 20000)
            .type("\b", 20000)
            .type("\r", 29000);
    });
    EXPECT_EQ(slow.result, 1);
    EXPECT_EQ(slow.number, 1u);
    EXPECT_GE(elapsed(), 109000u);

    started_ = clock_.milliseconds();
    // A key exactly 30 s after the last one is already too late, so the call ends at about 5 + 30
    // = 35 s.
    Scanned late = scan(clock_, [](ScriptedKeys& k) { k.type("1", 5000).type("\r", 30000); });
    EXPECT_EQ(late.result, -1) << "Enter came 30 s after the last key";
    EXPECT_EQ(late.echo, "1");
    EXPECT_LT(elapsed(), 35100u);
}

TEST_F(ConsoleCommandsTest, WaitForKeyTakesAWholeKeyOrTimesOut) {
    ScriptedKeys keys(clock_);
    keys.extended(KEY_PREFIX_CURSOR, SCAN_UP, 3000).type("a");
    EXPECT_EQ(waitForKey(30), KEY_PREFIX_CURSOR);
    EXPECT_GE(elapsed(), 3000u);
    EXPECT_LT(elapsed(), 3100u);
    EXPECT_EQ(readKey(), 'a') << "the arrow's scan code was left behind";
    started_ = clock_.milliseconds();
    // No key is left in the script, so this wait runs its full time.
    EXPECT_EQ(waitForKey(30), -1);
    EXPECT_GE(elapsed(), 30000u);
    EXPECT_LT(elapsed(), 30100u);
}

TEST_F(ConsoleCommandsTest, ExecuteEventByNumber) {
    // With 45 events, 45 is the last valid number and 46 the first one past the end.
    load(45);
    struct Case {
        const char* typed;  // nullptr: no key at all
        std::string output;
        const char* ran;
    };
    const Case cases[] = {
        {"2\r",
         "2\r\n12:00:00 Manually Activated Execution of Event 2\n"
         "12:00:00 Executing echo ran-2\n\n",
         "echo ran-2"},
        {"45\r",
         "45\r\n12:00:00 Manually Activated Execution of Event 45\n"
         "12:00:00 Executing echo ran-45\n\n",
         "echo ran-45"},
        {"0\r", "0\r\nEvent not found\n\n", nullptr},
        {"46\r", "46\r\nEvent not found\n\n", nullptr},
        {"4294967295\r", "4294967295\r\nEvent not found\n\n", nullptr},
        {"x7\r", "x7\r\n\n\n", nullptr},
        {nullptr, "\n\n", nullptr},
    };
    // Kept as a string for the comparison after the loop. This call also positions the list if
    // nothing has done so yet.
    const std::string next =
        currentConfig->events.describeEvent(SELECT_SEARCH_POSITION, clock_.now());
    for (const Case& c : cases) {
        // A prompt without keys uses up 30 s, and the expected lines all say 12:00:00.
        clock_.set(utcTime("2024-03-08 12:00:00"));
        commands_.clear();
        ScriptedKeys keys(clock_);
        if (c.typed != nullptr) {
            keys.type(c.typed);
        }
        testing::internal::CaptureStdout();
        executeEventByNumber();
        // "Event not found" is for a number that names no event, such as 0 or 46. When no number
        // was read, by a time-out or by x7, only blank lines follow.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nEvent # to Execute: " + c.output)
            << (c.typed ? c.typed : "no key");
        // Comparing the whole list also catches a command that ran twice, or one that ran for a
        // bad number.
        EXPECT_EQ(commands_.lines(),
                  c.ran ? std::vector<std::string>{c.ran} : std::vector<std::string>{})
            << (c.typed ? c.typed : "no key");
    }
    EXPECT_EQ(currentConfig->events.describeEvent(SELECT_SEARCH_POSITION, clock_.now()), next)
        << "running an event by its number moved the schedule";
}

// The listing of `count` events as printed, with a page wait after every
// 20th line; a search not yet positioned is positioned from `now`.
std::string listing(int count, std::time_t now) {
    std::string text = "12:00:00 ShowEvents Requested\n\nConfigured Events\n\n";
    EventList& events = currentConfig->events;
    int n = 1;
    for (const char* line = events.describeEvent(SELECT_FIRST, now); line;
         line = events.describeEvent(SELECT_NEXT, now), ++n) {
        char number[16];
        // The number is padded to three places: event 7 starts with "  7 ".
        std::snprintf(number, sizeof number, "%3d ", n);
        text += number + std::string(line) + "\n";
        if (n % 20 == 0) {
            text += "\nPress any key to continue\n\n";
        }
    }
    // After the loop n is one past the last event, 46 for 45 events. ASSERT cannot be used here,
    // since it needs a function that returns void.
    EXPECT_EQ(n - 1, count);
    return text + "\nDone.\n\n";
}

TEST_F(ConsoleCommandsTest, ShowEventsWaitsAfterEveryTwentiethLine) {
    load(45);
    const std::string expected = listing(45, clock_.now());
    {
        // Left alone, each page wait ends after 30 seconds.
        ScriptedKeys keys(clock_);
        testing::internal::CaptureStdout();
        showEvents(clock_.now());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
        EXPECT_GE(elapsed(), 60000u);
        EXPECT_LT(elapsed(), 60200u);
    }
    started_ = clock_.milliseconds();
    // The first listing took a minute, and the heading must say 12:00:00 again. started_ is
    // already taken, so the bound below holds only if set() leaves the millisecond count alone.
    clock_.set(utcTime("2024-03-08 12:00:00"));
    {
        // A key ends a wait; an extended key leaves nothing behind.
        ScriptedKeys keys(clock_);
        // The arrow ends the first wait after 1 s and the x the second one 1 s later, about 2 s in
        // all.
        keys.extended(KEY_PREFIX_CURSOR, SCAN_UP, 1000).type("x", 1000);
        testing::internal::CaptureStdout();
        showEvents(clock_.now());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
        EXPECT_LT(elapsed(), 2200u);
        EXPECT_FALSE(keyWaiting());
        EXPECT_EQ(readKey(), -1) << "a scan code was left for the next prompt";
    }
}

TEST_F(ConsoleCommandsTest, TwentyEventsWaitRightBeforeDone) {
    load(20);
    const std::string expected = listing(20, clock_.now());
    ASSERT_TRUE(expected.ends_with("\n\nPress any key to continue\n\n\nDone.\n\n"));
    ScriptedKeys keys(clock_);
    keys.type("\r", 5000);
    testing::internal::CaptureStdout();
    showEvents(clock_.now());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    EXPECT_GE(elapsed(), 5000u);
    EXPECT_LT(elapsed(), 5100u);
}

}  // namespace
}  // namespace tempolet
