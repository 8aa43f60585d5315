#pragma once
// Turns the bytes a terminal sends into the key codes of a PC keyboard: an
// ordinary key gives its character code; an extended key gives a prefix (0 for
// ALT letters and function keys, 224 for cursor and editing keys) and then its
// scan code. A raw byte 0 or 224 is never handed out as a prefix without its
// scan code. Pure: fed bytes, it never reads or waits itself.

#include <cstddef>
#include <cstdint>

namespace tempolet {

// How long an ESC waits for the rest of its sequence before it counts as the
// Escape key itself, in milliseconds.
inline constexpr std::uint32_t ESCAPE_WAIT_MILLISECONDS = 500;

class KeyDecoder {
  public:
    // Takes one input byte; may complete zero, one or two keys.
    void feed(unsigned char byte);
    // Ends a sequence that is still open (the input paused or ended): a lone
    // ESC becomes the Escape key, an unfinished sequence an unknown key.
    void expire();
    // True while an ESC sequence waits for more bytes.
    bool pending() const { return state_ != State::ground; }
    // True while a whole key waits; the scan code still owed for a key whose
    // prefix was taken does not count.
    bool keyReady() const { return count_ > 0; }
    // Keys that can still be queued; each byte fed may need two.
    std::size_t room() const { return kCapacity - count_; }
    // The next code: the scan code owed for the last extended key, else the
    // first code of the next key. -1 when there is none.
    int nextCode();

  private:
    enum class State { ground, escape, csi, linuxFunction, ss3 };
    struct Key {
        std::uint8_t first;
        std::uint8_t scan;
        bool extended;
    };
    static constexpr std::size_t kCapacity = 64;

    void feedGround(unsigned char byte);
    void feedEscape(unsigned char byte);
    void feedCsi(unsigned char byte);
    void feedLinuxFunction(unsigned char byte);
    void feedSs3(unsigned char byte);
    void finishCsi(unsigned char final);
    void finishSs3(unsigned char final);
    void collectParameter(unsigned char byte);
    void startSequence(State state);
    void push(std::uint8_t first, std::uint8_t scan, bool extended);
    void pushPlain(std::uint8_t code) { push(code, 0, false); }
    void pushExtended(std::uint8_t prefix, std::uint8_t scan) { push(prefix, scan, true); }

    State state_ = State::ground;
    int parameter_ = -1;              // first numeric parameter of the sequence, -1 for none
    bool parameterDone_ = false;      // a ';' or another parameter byte ended it
    std::size_t sequenceLength_ = 0;  // bytes after the introducer
    Key keys_[kCapacity] = {};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    int owedScan_ = -1;
};

}  // namespace tempolet
