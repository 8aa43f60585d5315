#include "platform/key_decoder.h"

namespace tempolet {
namespace {

constexpr unsigned char kEscape = 27;
constexpr std::uint8_t kPrefixAlt = 0;
constexpr std::uint8_t kPrefixCursor = 224;

// PC scan codes of the letter keys, A to Z.
constexpr std::uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

constexpr std::uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79,
                       kPageUp = 73, kPageDown = 81, kInsert = 82, kDelete = 83;
constexpr std::uint8_t kF1 = 59, kF6 = 64, kF11 = 133, kF12 = 134;

bool isLetter(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

std::uint8_t letterScan(unsigned char byte) {
    return kLetterScan[(byte >= 'a' ? byte - 'a' : byte - 'A')];
}

bool isFinal(unsigned char byte) {
    return byte >= 0x40 && byte <= 0x7e;
}
bool isParameterOrIntermediate(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x3f;
}

// The cursor key that a final byte names in both ESC [ and ESC O forms; 0 for none.
std::uint8_t cursorScan(unsigned char final) {
    switch (final) {
        case 'A':
            return kUp;
        case 'B':
            return kDown;
        case 'C':
            return kRight;
        case 'D':
            return kLeft;
        case 'H':
            return kHome;
        case 'F':
            return kEnd;
        default:
            return 0;
    }
}

// F1 to F4 as the final byte P, Q, R, S (VT100 ESC O P, xterm ESC [ 1 ; 2 P); 0 for none.
std::uint8_t pfScan(unsigned char final) {
    return final >= 'P' && final <= 'S' ? static_cast<std::uint8_t>(kF1 + (final - 'P')) : 0;
}

// The key of "ESC [ n ~" (VT220, xterm, rxvt, Linux console); 0 for none.
std::uint8_t tildeScan(int number) {
    switch (number) {
        case 1:
        case 7:
            return kHome;
        case 2:
            return kInsert;
        case 3:
            return kDelete;
        case 4:
        case 8:
            return kEnd;
        case 5:
            return kPageUp;
        case 6:
            return kPageDown;
        case 23:
            return kF11;
        case 24:
            return kF12;
        default:
            break;
    }
    if (number >= 11 && number <= 15)
        return static_cast<std::uint8_t>(kF1 + (number - 11));
    if (number >= 17 && number <= 21)
        return static_cast<std::uint8_t>(kF6 + (number - 17));
    return 0;
}

// Cursor and editing keys have the prefix 224, function keys and unknown ones 0.
std::uint8_t prefixOf(std::uint8_t scan) {
    return scan >= kHome && scan <= kDelete ? kPrefixCursor : kPrefixAlt;
}

}  // namespace

void KeyDecoder::feed(unsigned char byte) {
    switch (state_) {
        case State::ground:
            feedGround(byte);
            break;
        case State::escape:
            feedEscape(byte);
            break;
        case State::csi:
            feedCsi(byte);
            break;
        case State::linuxFunction:
            feedLinuxFunction(byte);
            break;
        case State::ss3:
            feedSs3(byte);
            break;
    }
}

void KeyDecoder::expire() {
    switch (state_) {
        case State::ground:
            return;
        case State::escape:
            pushPlain(kEscape);
            break;
        // ESC O alone is ALT with a capital O.
        case State::ss3:
            pushExtended(kPrefixAlt, sequenceLength_ == 0 ? letterScan('O') : 0);
            break;
        case State::csi:
        case State::linuxFunction:
            pushExtended(kPrefixAlt, 0);
            break;
    }
    state_ = State::ground;
}

int KeyDecoder::nextCode() {
    if (owedScan_ >= 0) {
        int scan = owedScan_;
        owedScan_ = -1;
        return scan;
    }
    if (count_ == 0) {
        return -1;
    }
    Key key = keys_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    if (key.extended) {
        owedScan_ = key.scan;
    }
    return key.first;
}

void KeyDecoder::feedGround(unsigned char byte) {
    if (byte == kEscape) {
        state_ = State::escape;
    } else if (byte == 127) {
        pushPlain(8);  // DEL is what terminals send for Backspace
    } else if (byte == '\r' || byte == '\n') {
        pushPlain(13);
    } else if (byte == kPrefixAlt || byte == kPrefixCursor) {
        // A raw 0 (Ctrl-Space) or 0xE0 would pass for a prefix and take the
        // next key as its scan code; as a key with scan code 0 it does nothing.
        pushExtended(byte, 0);
    } else {
        pushPlain(byte);
    }
}

void KeyDecoder::feedEscape(unsigned char byte) {
    if (byte == '[') {
        startSequence(State::csi);
    } else if (byte == 'O') {
        startSequence(State::ss3);
    } else if (isLetter(byte)) {
        state_ = State::ground;
        pushExtended(kPrefixAlt, letterScan(byte));
    } else if (byte == kEscape) {
        pushPlain(kEscape);  // the first ESC was a key of its own; the second starts anew
    } else if (byte >= 0x20 && byte <= 0x7e) {
        state_ = State::ground;
        pushExtended(kPrefixAlt, 0);  // ALT with a key that has no command
    } else {
        state_ = State::ground;
        pushPlain(kEscape);
        feedGround(byte);
    }
}

void KeyDecoder::feedCsi(unsigned char byte) {
    if (sequenceLength_ == 0 && byte == '[') {
        startSequence(State::linuxFunction);  // Linux console F1-F5: ESC [ [ A..E
        return;
    }
    ++sequenceLength_;
    if (isParameterOrIntermediate(byte)) {
        collectParameter(byte);
    } else if (isFinal(byte)) {
        state_ = State::ground;
        finishCsi(byte);
    } else {
        // Not part of any sequence: the sequence so far is an unknown key.
        state_ = State::ground;
        pushExtended(kPrefixAlt, 0);
        feedGround(byte);
    }
}

void KeyDecoder::feedLinuxFunction(unsigned char byte) {
    state_ = State::ground;
    if (byte >= 'A' && byte <= 'E') {
        pushExtended(kPrefixAlt, static_cast<std::uint8_t>(kF1 + (byte - 'A')));
    } else if (isFinal(byte)) {
        pushExtended(kPrefixAlt, 0);
    } else {
        pushExtended(kPrefixAlt, 0);
        feedGround(byte);
    }
}

void KeyDecoder::feedSs3(unsigned char byte) {
    if (isParameterOrIntermediate(byte)) {
        ++sequenceLength_;
        collectParameter(byte);
    } else if (isFinal(byte)) {
        state_ = State::ground;
        finishSs3(byte);
    } else {
        state_ = State::ground;
        pushExtended(kPrefixAlt, sequenceLength_ == 0 ? letterScan('O') : 0);
        feedGround(byte);
    }
}

void KeyDecoder::finishCsi(unsigned char final) {
    std::uint8_t scan = final == '~' ? tildeScan(parameter_) : cursorScan(final);
    if (scan == 0 && final != '~') {
        scan = pfScan(final);
    }
    pushExtended(prefixOf(scan), scan);
}

void KeyDecoder::finishSs3(unsigned char final) {
    std::uint8_t scan = cursorScan(final);
    if (scan == 0) {
        scan = pfScan(final);
    }
    pushExtended(prefixOf(scan), scan);
}

void KeyDecoder::collectParameter(unsigned char byte) {
    if (parameterDone_) {
        return;
    }
    if (byte >= '0' && byte <= '9') {
        int digit = byte - '0';
        parameter_ = parameter_ < 0       ? digit
                     : parameter_ < 10000 ? parameter_ * 10 + digit
                                          : parameter_;
    } else {
        parameterDone_ = true;  // modifiers after ';' do not change the key
    }
}

void KeyDecoder::startSequence(State state) {
    state_ = state;
    parameter_ = -1;
    parameterDone_ = false;
    sequenceLength_ = 0;
}

void KeyDecoder::push(std::uint8_t first, std::uint8_t scan, bool extended) {
    if (count_ == kCapacity) {
        return;  // the reader keeps room() in mind; a full queue drops the key
    }
    keys_[(head_ + count_) % kCapacity] = Key{first, scan, extended};
    ++count_;
}

}  // namespace tempolet
