#include "support/control_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tempolet {
namespace {

using namespace std::string_literals;

TEST(ControlText, EscapesControlBytesAndLeavesOrdinaryTextAlone) {
    struct Case {
        std::string text;
        const char* oneLine;
        const char* lines;
    };
    const Case cases[] = {
        {"tar czf b.tgz . \\n %PATH% \"q\"", "tar czf b.tgz . \\n %PATH% \"q\"",
         "tar czf b.tgz . \\n %PATH% \"q\""},
        {"x\x1b[2K\x1b]0;t\x07", "x\\033[2K\\033]0;t\\a", "x\\033[2K\\033]0;t\\a"},
        {"a\0b"s, "a\\000b", "a\\000b"},
        {"\b\t\n\v\f\r\x7f", "\\b\\t\\n\\v\\f\\r\\177", "\\b\t\n\\v\\f\\r\\177"},
        // UTF-8 stays, its C1 controls do not; a lone 0x9B is CSI on 8-bit terminals.
        {"caf\xc3\xa9 \xc5\x9b", "caf\xc3\xa9 \xc5\x9b", "caf\xc3\xa9 \xc5\x9b"},
        {"\xc2\x9b"
         "1m",
         "\\302\\2331m", "\\302\\2331m"},
        {"\x9b"
         "1m",
         "\\2331m", "\\2331m"},
        // Latin-1 letters are text on a terminal, but not UTF-8 in a record.
        {"caf\xe9", "caf\xe9", "caf\\351"},
        // A sequence cut short by the end; controls first, last and side by side.
        {"\x1b\x1bok\xe2\x80", "\\033\\033ok\xe2\\200", "\\033\\033ok\\342\\200"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeControls(c.text), c.oneLine) << c.text;
        EXPECT_EQ(escapeControls(c.text, ControlEscape::lines), c.lines) << c.text;
        EXPECT_EQ(holdsControls(c.text), c.text != c.oneLine) << c.text;
        EXPECT_EQ(holdsControls(c.text, ControlEscape::lines), c.text != c.lines) << c.text;
    }
}

// The bidirectional controls, and the characters on either side of each range,
// which are text: each in every mode, between letters.
TEST(ControlText, EscapesTheBidirectionalControlsAndNotTheirNeighbours) {
    struct Case {
        const char* character;  // UTF-8
        const char* escaped;    // null when it stays
    };
    const Case cases[] = {
        {"\xd8\x9c", "\\330\\234"},           // U+061C arabic letter mark
        {"\xd8\x9b", nullptr},                // U+061B
        {"\xd8\x9d", nullptr},                // U+061D
        {"\xe2\x80\x8d", nullptr},            // U+200D zero width joiner
        {"\xe2\x80\x8e", "\\342\\200\\216"},  // U+200E left-to-right mark
        {"\xe2\x80\x8f", "\\342\\200\\217"},  // U+200F right-to-left mark
        {"\xe2\x80\x90", nullptr},            // U+2010 hyphen
        {"\xe2\x80\xa9", nullptr},            // U+2029 paragraph separator
        {"\xe2\x80\xaa", "\\342\\200\\252"},  // U+202A left-to-right embedding
        {"\xe2\x80\xae", "\\342\\200\\256"},  // U+202E right-to-left override
        {"\xe2\x80\xaf", nullptr},            // U+202F narrow no-break space
        {"\xe2\x81\xa5", nullptr},            // U+2065 (unassigned)
        {"\xe2\x81\xa6", "\\342\\201\\246"},  // U+2066 left-to-right isolate
        {"\xe2\x81\xa9", "\\342\\201\\251"},  // U+2069 pop directional isolate
        {"\xe2\x81\xaa", nullptr},            // U+206A inhibit symmetric swapping
        {"\xef\xbc\x8e", nullptr},            // U+FF0E, U+200E's last byte
    };
    for (const Case& c : cases) {
        const std::string text = std::string("a") + c.character + "b";
        const std::string escaped =
            c.escaped != nullptr ? std::string("a") + c.escaped + "b" : text;
        for (ControlEscape mode :
             {ControlEscape::oneLine, ControlEscape::lines, ControlEscape::word}) {
            EXPECT_EQ(escapeControls(text, mode), escaped) << text;
            EXPECT_EQ(holdsControls(text, mode), c.escaped != nullptr) << text;
        }
        EXPECT_EQ(controlsIn(text), c.escaped != nullptr ? c.escaped : "") << text;
    }
    // $'...' reads the octal bytes back into the character.
    EXPECT_EQ(dollarQuoted("x\xe2\x80\xaey"), "$'x\\342\\200\\256y'");
}

TEST(ControlText, NamesEachControlOnceInTheOrderMet) {
    EXPECT_EQ(controlsIn("a\x1b[2K\x1b[1G\x07\x1b"), "\\033, \\a");
    // A C1 control is one character of two bytes; a lone byte is one of its own.
    EXPECT_EQ(controlsIn("\xc2\x9b\x9b\xc2\x9b"), "\\302\\233, \\233");
    EXPECT_EQ(controlsIn("plain caf\xc3\xa9"), "");
}

}  // namespace
}  // namespace tempolet
