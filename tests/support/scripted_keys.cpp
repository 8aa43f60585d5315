/*
 * Feeds a queue of timed keys to the program's key test and key read. Scripted keys go through
 * add(), which fixes each one's moment; the static readers find the newest live object through a
 * file-level pointer and use its clock. An extended key takes two reads, with its scan code held
 * in between.
 */
#include "tests/support/scripted_keys.h"

#include "platform/key_codes.h"
#include "tests/support/fake_clock.h"

namespace tempolet {
namespace {

ScriptedKeys* installedKeys = nullptr;

// Whether the moment `moment` has come on a clock that reads `now`; right
// across a wrap of the count.
bool hasCome(std::uint32_t moment, std::uint32_t now) {
    // Moment 5 with now 0xFFFFFFFE gives -7: not yet come. Holds for distances below 2^31 ms.
    return static_cast<std::int32_t>(now - moment) >= 0;
}

}  // namespace

ScriptedKeys::ScriptedKeys(FakeClock& clock)
    : clock_(clock),
      lastMoment_(clock.milliseconds()),
      outer_(installedKeys),
      installed_(KeySeam{ScriptedKeys::keyWaiting, ScriptedKeys::readKey}) {
    installedKeys = this;
}

ScriptedKeys::~ScriptedKeys() {
    installedKeys = outer_;
}

ScriptedKeys& ScriptedKeys::type(const std::string& text, std::uint32_t afterMilliseconds) {
    for (char c : text) {
        // Unsigned, so that a byte above 127 cannot come out negative like the -1 of ended input.
        add(static_cast<unsigned char>(c), -1, afterMilliseconds);
        afterMilliseconds = 0;
    }
    return *this;
}

ScriptedKeys& ScriptedKeys::extended(int prefix, int scan, std::uint32_t afterMilliseconds) {
    add(prefix, scan, afterMilliseconds);
    return *this;
}

ScriptedKeys& ScriptedKeys::alt(char letter, std::uint32_t afterMilliseconds) {
    return extended(KEY_PREFIX_ALT, letterScanCode(letter), afterMilliseconds);
}

void ScriptedKeys::add(int first, int scan, std::uint32_t afterMilliseconds) {
    // Delays add up: from 0, type("ab", 100) puts both keys at 100, and a next delay of 50 gives
    // 150.
    lastMoment_ += afterMilliseconds;
    keys_.push_back(Key{lastMoment_, first, scan});
}

bool ScriptedKeys::keyWaiting() {
    const ScriptedKeys& self = *installedKeys;
    return !self.keys_.empty() && hasCome(self.keys_.front().moment, self.clock_.milliseconds());
}

int ScriptedKeys::readKey() {
    ScriptedKeys& self = *installedKeys;
    if (self.owedScan_ >= 0) {
        int scan = self.owedScan_;
        self.owedScan_ = -1;
        return scan;
    }
    if (self.keys_.empty()) {
        return -1;
    }
    const Key key = self.keys_.front();
    self.keys_.pop_front();
    const std::uint32_t now = self.clock_.milliseconds();
    if (!hasCome(key.moment, now)) {
        self.clock_.advanceMilliseconds(key.moment - now);
    }
    // An ordinary key's -1 leaves nothing owed.
    self.owedScan_ = key.scan;
    return key.first;
}

}  // namespace tempolet
