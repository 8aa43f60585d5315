#include "platform/key_decoder.h"

#include "platform/key_codes.h"

namespace tempolet {
namespace {

constexpr std::uint8_t kF6 = SCAN_F1 + 5;

bool isLetter(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

std::uint8_t letterScan(unsigned char byte) {
    return letterScanCode(static_cast<char>(byte));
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
            return SCAN_UP;
        case 'B':
            return SCAN_DOWN;
        case 'C':
            return SCAN_RIGHT;
        case 'D':
            return SCAN_LEFT;
        case 'H':
            return SCAN_HOME;
        case 'F':
            return SCAN_END;
        default:
            return 0;
    }
}

// F1 to F4 as the final byte P, Q, R, S (VT100 ESC O P, xterm ESC [ 1 ; 2 P); 0 for none.
std::uint8_t pfScan(unsigned char final) {
    return final >= 'P' && final <= 'S' ? static_cast<std::uint8_t>(SCAN_F1 + (final - 'P')) : 0;
}

// The key of "ESC [ n ~" (VT220, xterm, rxvt, Linux console); 0 for none.
std::uint8_t tildeScan(int number) {
    switch (number) {
        case 1:
        case 7:
            return SCAN_HOME;
        case 2:
            return SCAN_INSERT;
        case 3:
            return SCAN_DELETE;
        case 4:
        case 8:
            return SCAN_END;
        case 5:
            return SCAN_PAGE_UP;
        case 6:
            return SCAN_PAGE_DOWN;
        case 23:
            return SCAN_F11;
        case 24:
            return SCAN_F12;
        default:
            break;
    }
    if (number >= 11 && number <= 15)
        return static_cast<std::uint8_t>(SCAN_F1 + (number - 11));
    if (number >= 17 && number <= 21)
        return static_cast<std::uint8_t>(kF6 + (number - 17));
    return 0;
}

// Cursor and editing keys have the prefix 224, function keys and unknown ones 0.
std::uint8_t prefixOf(std::uint8_t scan) {
    return scan >= SCAN_HOME && scan <= SCAN_DELETE ? KEY_PREFIX_CURSOR : KEY_PREFIX_ALT;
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
            pushPlain(KEY_ESCAPE);
            break;
        // ESC O alone is ALT with a capital O.
        case State::ss3:
            pushExtended(KEY_PREFIX_ALT, sequenceLength_ == 0 ? letterScan('O') : 0);
            break;
        case State::csi:
        case State::linuxFunction:
            pushExtended(KEY_PREFIX_ALT, 0);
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
    if (byte == KEY_ESCAPE) {
        state_ = State::escape;
    } else if (byte == 127) {
        pushPlain(KEY_BACKSPACE);  // DEL is what terminals send for Backspace
    } else if (byte == '\r' || byte == '\n') {
        pushPlain(KEY_ENTER);
    } else if (isExtendedPrefix(byte)) {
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
        pushExtended(KEY_PREFIX_ALT, letterScan(byte));
    } else if (byte == KEY_ESCAPE) {
        pushPlain(KEY_ESCAPE);  // the first ESC was a key of its own; the second starts anew
    } else if (byte >= 0x20 && byte <= 0x7e) {
        state_ = State::ground;
        pushExtended(KEY_PREFIX_ALT, 0);  // ALT with a key that has no command
    } else {
        state_ = State::ground;
        pushPlain(KEY_ESCAPE);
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
        pushExtended(KEY_PREFIX_ALT, 0);
        feedGround(byte);
    }
}

void KeyDecoder::feedLinuxFunction(unsigned char byte) {
    state_ = State::ground;
    if (byte >= 'A' && byte <= 'E') {
        pushExtended(KEY_PREFIX_ALT, static_cast<std::uint8_t>(SCAN_F1 + (byte - 'A')));
    } else if (isFinal(byte)) {
        pushExtended(KEY_PREFIX_ALT, 0);
    } else {
        pushExtended(KEY_PREFIX_ALT, 0);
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
        pushExtended(KEY_PREFIX_ALT, sequenceLength_ == 0 ? letterScan('O') : 0);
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
