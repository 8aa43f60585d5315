/*
 * Leads both kinds of wait into one static handler that finds the newest live object through a
 * file-level pointer. The constructor and destructor stack and unstack that pointer, so objects
 * must end in reverse order of creation.
 */
#include "tests/support/fake_sleep.h"

#include <utility>

#include "tests/support/fake_clock.h"

namespace tempolet {
namespace {

FakeSleep* installedSleep = nullptr;

}  // namespace

FakeSleep::FakeSleep(FakeClock* clock)
    : clock_(clock),
      outer_(installedSleep),
      installed_(SleepSeam{FakeSleep::sleepMilliseconds, FakeSleep::sleepSeconds}) {
    installedSleep = this;
}

FakeSleep::~FakeSleep() {
    installedSleep = outer_;
}

void FakeSleep::onWait(std::function<void(std::uint32_t)> action) {
    action_ = std::move(action);
}

int FakeSleep::sleepMilliseconds(std::uint32_t milliseconds) {
    wait(milliseconds);
    return 0;
}

void FakeSleep::sleepSeconds(unsigned seconds) {
    wait(seconds * 1000u);
}

void FakeSleep::wait(std::uint32_t milliseconds) {
    FakeSleep& self = *installedSleep;
    ++self.waits_;
    self.waited_ += milliseconds;
    if (self.clock_ != nullptr) {
        self.clock_->advanceMilliseconds(milliseconds);
    }
    // Runs last, so the action already sees the counters and the clock moved on.
    if (self.action_) {
        self.action_(milliseconds);
    }
}

}  // namespace tempolet
