/*
 * Checks and decodes multi-byte UTF-8; utf8SequenceLength must come first, as the other two
 * functions trust the unit cut to its length and test nothing again.
 */
#include "support/utf8.h"

namespace tempolet {

std::size_t utf8SequenceLength(std::string_view text, std::size_t index) {
    // Past the end this gives 0, which no continuation range accepts, so a sequence cut short
    // fails without a length test.
    auto byte = [&](std::size_t at) {
        return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u;
    };
    const unsigned lead = byte(index);
    std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    // The second byte's range rules out overlong forms, surrogates and values
    // past U+10FFFF.
    const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    // ED A0 would begin the surrogate U+D800 and F4 90 the value U+110000, hence the two lower
    // limits.
    const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (length == 0 || byte(index + 1) < low || byte(index + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(index + i) < 0x80 || byte(index + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::uint32_t codePointOf(std::string_view unit) {
    static const unsigned kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(unit[i]); };
    // The size picks the mask for the lead byte, so it must be 2 to 4. E2 80 8E gives 2, then
    // 0x80, then 0x200E.
    std::uint32_t code = at(0) & kLeadBits[unit.size()];
    for (std::size_t i = 1; i < unit.size(); ++i) {
        code = (code << 6) | (at(i) & 0x3Fu);
    }
    return code;
}

bool isControlCharacter(std::string_view unit) {
    const std::uint32_t code = codePointOf(unit);
    return (code >= 0x80 && code <= 0x9F) || code == 0x61C || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace tempolet
