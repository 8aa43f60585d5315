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
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeControls(c.text), c.oneLine) << c.text;
        EXPECT_EQ(escapeControls(c.text, ControlEscape::lines), c.lines) << c.text;
        EXPECT_EQ(holdsControls(c.text), c.text != c.oneLine) << c.text;
        EXPECT_EQ(holdsControls(c.text, ControlEscape::lines), c.text != c.lines) << c.text;
    }
}

TEST(ControlText, NamesEachControlOnceInTheOrderMet) {
    EXPECT_EQ(controlsIn("a\x1b[2K\x1b[1G\x07\x1b"), "\\033, \\a");
    // A C1 control is one character of two bytes; a lone byte is one of its own.
    EXPECT_EQ(controlsIn("\xc2\x9b\x9b\xc2\x9b"), "\\302\\233, \\233");
    EXPECT_EQ(controlsIn("plain caf\xc3\xa9"), "");
}

}  // namespace
}  // namespace tempolet
