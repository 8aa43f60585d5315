#pragma once
// The key codes of a PC keyboard, as readKey() gives them: an ordinary key
// gives its character code; an extended key gives a prefix and then, on the
// next read, its scan code.

#include <cstdint>

namespace tempolet {

inline constexpr int KEY_BACKSPACE = 8;
inline constexpr int KEY_ENTER = 13;
inline constexpr int KEY_ESCAPE = 27;

// The prefixes of extended keys: ALT letters and function keys, and cursor
// and editing keys.
inline constexpr int KEY_PREFIX_ALT = 0;
inline constexpr int KEY_PREFIX_CURSOR = 224;

constexpr bool isExtendedPrefix(int code) {
    return code == KEY_PREFIX_ALT || code == KEY_PREFIX_CURSOR;
}

// Scan codes of the cursor and editing keys (prefix 224).
inline constexpr std::uint8_t SCAN_HOME = 71;
inline constexpr std::uint8_t SCAN_UP = 72;
inline constexpr std::uint8_t SCAN_PAGE_UP = 73;
inline constexpr std::uint8_t SCAN_LEFT = 75;
inline constexpr std::uint8_t SCAN_RIGHT = 77;
inline constexpr std::uint8_t SCAN_END = 79;
inline constexpr std::uint8_t SCAN_DOWN = 80;
inline constexpr std::uint8_t SCAN_PAGE_DOWN = 81;
inline constexpr std::uint8_t SCAN_INSERT = 82;
inline constexpr std::uint8_t SCAN_DELETE = 83;

// Scan codes of the function keys (prefix 0): F1 to F10 follow one another.
inline constexpr std::uint8_t SCAN_F1 = 59;
inline constexpr std::uint8_t SCAN_F11 = 133;
inline constexpr std::uint8_t SCAN_F12 = 134;

// The scan code of the key of `letter` ('A' to 'Z', either case): what ALT
// and that letter give after prefix 0.
constexpr std::uint8_t letterScanCode(char letter) {
    constexpr std::uint8_t scans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    return scans[letter >= 'a' ? letter - 'a' : letter - 'A'];
}

}  // namespace tempolet
