#pragma once
// Keys typed by a test: the one fake of the keyboard for the unit tests.

#include <cstdint>
#include <deque>
#include <string>

#include "platform/seams.h"

namespace tempolet {

class FakeClock;

// While it lives, the program's key test and key read take these keys. Each
// key is typed at a moment of `clock`'s millisecond clock: it waits from then
// on. A read while the next key is still to come moves the clock on to it, as
// a read waits for a key; once every key is read, the input has ended.
class ScriptedKeys {
  public:
    explicit ScriptedKeys(FakeClock& clock);
    ~ScriptedKeys();
    ScriptedKeys(const ScriptedKeys&) = delete;
    ScriptedKeys& operator=(const ScriptedKeys&) = delete;

    // Types the characters of `text`, the first `afterMilliseconds` after the
    // key before it (or after now), the others right behind it.
    ScriptedKeys& type(const std::string& text, std::uint32_t afterMilliseconds = 0);
    // Types an extended key: `prefix` (0 or 224), then its scan code.
    ScriptedKeys& extended(int prefix, int scan, std::uint32_t afterMilliseconds = 0);
    // ALT and a letter, as the ALT-key commands are typed.
    ScriptedKeys& alt(char letter, std::uint32_t afterMilliseconds = 0);
    // Keys not yet read (a pending scan code does not count).
    std::size_t left() const { return keys_.size(); }

  private:
    struct Key {
        std::uint32_t moment;  // on the millisecond clock
        int first;
        int scan;  // -1 for an ordinary key
    };

    void add(int first, int scan, std::uint32_t afterMilliseconds);
    static bool keyWaiting();
    static int readKey();

    FakeClock& clock_;
    std::deque<Key> keys_;
    std::uint32_t lastMoment_;
    int owedScan_ = -1;
    ScriptedKeys* outer_;
    ScopedSeam<KeySeam> installed_;
};

}  // namespace tempolet
