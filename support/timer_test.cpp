/*
 * Checks the millisecond pause and the restartable interval timer. The first two tests wait in
 * real time against the steady clock; the others put a fake sleep or a fake clock in place for
 * their own scope, so time moves only when the test says so. A timer reads the clock in start()
 * and again in expired(), and a true answer also begins the next period, which is why the order of
 * advances and queries matters here.
 */
#include "support/timer.h"

#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_sleep.h"

namespace tempolet {
namespace {

using Clock = std::chrono::steady_clock;

TEST(Pause, WaitsAtLeastItsTime) {
    auto start = Clock::now();
    EXPECT_EQ(pause(60), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_EQ(pause(0), 0);
}

void ignoreSignal(int) {}

TEST(Pause, SignalEndsItEarly) {
    struct sigaction action {};
    struct sigaction old {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    // The handler must be in place before the thread can send the signal, because the default
    // action of SIGUSR1 ends the process.
    sigaction(SIGUSR1, &action, &old);
    // Taken outside the lambda, where pthread_self() would name the interrupter instead of the
    // thread that pauses.
    pthread_t self = pthread_self();
    std::thread interrupter([self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(self, SIGUSR1);
    });
    auto start = Clock::now();
    EXPECT_EQ(pause(20000), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    // Joined before the old action comes back, so the signal cannot be sent once the handler is
    // gone.
    interrupter.join();
    sigaction(SIGUSR1, &old, nullptr);
}

// A test's sleep takes the pauses; each puts back the one it found.
TEST(Pause, GoesToTheInstalledSleep) {
    FakeClock clock;
    FakeSleep outer(&clock);
    {
        // This sleep has no clock to move, so its 500 ms do not show in the fake clock, which ends
        // at 20 and not at 520.
        FakeSleep inner;
        EXPECT_EQ(pause(500), 0);
        EXPECT_EQ(inner.waits(), 1);
        EXPECT_EQ(inner.waited(), 500u);
    }
    EXPECT_EQ(outer.waits(), 0);
    pause(20);
    EXPECT_EQ(outer.waits(), 1);
    EXPECT_EQ(clock.milliseconds(), 20u) << "the wait moved the fake clock on";
}

TEST(IntervalTimer, ZeroExpiresAtOnce) {
    FakeClock clock;
    IntervalTimer timer{};
    timer.start(0);
    EXPECT_TRUE(timer.expired());
    // The first true answer began another period of 0 ms, which is over at once as well.
    EXPECT_TRUE(timer.expired());
}

TEST(IntervalTimer, ExpiryStartsANewPeriod) {
    FakeClock clock;
    IntervalTimer timer{};
    timer.start(60);
    const std::uint32_t started = timer.startTime;
    clock.advanceMilliseconds(59);
    EXPECT_FALSE(timer.expired());
    EXPECT_EQ(timer.startTime, started) << "a false answer changed the timer";
    clock.advanceMilliseconds(1);
    EXPECT_TRUE(timer.expired());
    EXPECT_EQ(timer.startTime, started + 60);
    clock.advanceMilliseconds(59);
    EXPECT_FALSE(timer.expired()) << "the new period starts at the true answer";
    clock.advanceMilliseconds(1);
    EXPECT_TRUE(timer.expired());
}

// Tested every 20 ms as the console's waits test it: true once every 30 s.
TEST(IntervalTimer, ThirtySecondsTestedEveryTwentyMilliseconds) {
    FakeClock clock;
    IntervalTimer timer{};
    timer.start(30000);
    std::vector<std::uint32_t> expiries;
    for (std::uint32_t elapsed = 20; elapsed <= 90000; elapsed += 20) {
        clock.advanceMilliseconds(20);
        if (timer.expired()) {
            expiries.push_back(elapsed);
        }
    }
    // 30000 is a multiple of 20, so a query falls exactly on each end and the restarts add no
    // drift.
    EXPECT_EQ(expiries, (std::vector<std::uint32_t>{30000, 60000, 90000}));
}

TEST(IntervalTimer, StartAgainPushesTheEndOut) {
    FakeClock clock;
    IntervalTimer timer{};
    timer.start(100);
    clock.advanceMilliseconds(70);
    timer.start(100);
    clock.advanceMilliseconds(99);
    EXPECT_FALSE(timer.expired());
    clock.advanceMilliseconds(1);
    EXPECT_TRUE(timer.expired());
}

TEST(IntervalTimer, RightAcrossAWrapOfTheClock) {
    FakeClock clock;
    clock.advanceMilliseconds(0xFFFFFFF0u);  // 16 ms before the count wraps
    IntervalTimer timer{};
    timer.start(1000);
    // The count goes from 0xFFFFFFF0 to 0x10, below the start time, yet the unsigned difference is
    // still 32.
    clock.advanceMilliseconds(0x20);  // read after the wrap: 32 ms on
    ASSERT_LT(millisecondClock(), timer.startTime);
    EXPECT_FALSE(timer.expired());
    // 32 + 967 makes 999 ms, one short of the interval.
    clock.advanceMilliseconds(1000 - 0x20 - 1);
    EXPECT_FALSE(timer.expired());
    clock.advanceMilliseconds(1);
    EXPECT_TRUE(timer.expired());
    // A start 5 ms ago written as it reads after the count wrapped, and one
    // almost 2^32 ms ago.
    timer.startTime = millisecondClock() - 5u;
    timer.interval = 0xFFFFFF00u;
    EXPECT_FALSE(timer.expired());
    // The start now reads 16 above the clock, which as an unsigned difference is 0xFFFFFFF0 ms
    // elapsed, more than the interval of 0xFFFFFF00.
    timer.startTime = millisecondClock() - 0xFFFFFFF0u;
    EXPECT_TRUE(timer.expired());
}

}  // namespace
}  // namespace tempolet
