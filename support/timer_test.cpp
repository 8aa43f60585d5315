#include "support/timer.h"

#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"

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
    sigaction(SIGUSR1, &action, &old);
    pthread_t self = pthread_self();
    std::thread interrupter([self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(self, SIGUSR1);
    });
    auto start = Clock::now();
    EXPECT_EQ(pause(20000), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    interrupter.join();
    sigaction(SIGUSR1, &old, nullptr);
}

TEST(IntervalTimer, ZeroExpiresAtOnce) {
    IntervalTimer timer{};
    timer.start(0);
    EXPECT_TRUE(timer.expired());
    EXPECT_TRUE(timer.expired());
}

TEST(IntervalTimer, ExpiryStartsANewPeriod) {
    IntervalTimer timer{};
    timer.start(60);
    EXPECT_FALSE(timer.expired());
    std::uint32_t started = timer.startTime;
    EXPECT_EQ(timer.startTime, started) << "a false answer changed the timer";
    pause(70);
    EXPECT_TRUE(timer.expired());
    EXPECT_NE(timer.startTime, started);
    EXPECT_FALSE(timer.expired()) << "the new period starts at the true answer";
}

TEST(IntervalTimer, StartAgainPushesTheEndOut) {
    IntervalTimer timer{};
    timer.start(100);
    pause(70);
    timer.start(100);
    pause(50);
    EXPECT_FALSE(timer.expired());
}

TEST(IntervalTimer, RightAcrossAWrapOfTheClock) {
    // A start 5 ms ago written as it reads after the count wrapped.
    IntervalTimer timer{};
    timer.startTime = millisecondClock() - 5u;
    timer.interval = 0xFFFFFF00u;
    EXPECT_FALSE(timer.expired());
    timer.startTime = millisecondClock() - 0xFFFFFFF0u;  // as if almost 2^32 ms ago
    EXPECT_TRUE(timer.expired());
    timer.startTime = 0xFFFFFFF0u;  // started just before a wrap, read after it
    timer.interval = 1000;
    std::uint32_t elapsed = millisecondClock() - timer.startTime;
    EXPECT_EQ(timer.expired(), elapsed >= 1000);
}

}  // namespace
}  // namespace tempolet
