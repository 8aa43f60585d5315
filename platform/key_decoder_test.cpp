/*
 * Feeds byte strings to a KeyDecoder and compares the codes that come out, with no terminal
 * involved. One decode helper works on a decoder that the test owns, so an open sequence can carry
 * over from call to call; the other starts afresh for each string. Tables pair the bytes with the
 * codes expected and a label for the failure message. The later tests look at the state in
 * between: an open sequence, an owed scan code and a queue that is nearly full.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tempolet {
namespace {

// Feeds `bytes`, then takes every code the decoder gives.
std::vector<int> decode(KeyDecoder& decoder, const std::string& bytes) {
    for (unsigned char byte : bytes) {
        decoder.feed(byte);
    }
    std::vector<int> codes;
    // Only a negative code ends the loop: 0 is a real code, the prefix of ALT letters and function
    // keys. expire() is not called, so an open sequence stays open for the caller.
    for (int code = decoder.nextCode(); code >= 0; code = decoder.nextCode()) {
        codes.push_back(code);
    }
    return codes;
}

std::vector<int> decode(const std::string& bytes) {
    KeyDecoder decoder;
    return decode(decoder, bytes);
}

struct Case {
    const char* terminal;
    // A std::string, since one row holds NUL bytes and gives its length.
    std::string bytes;
    std::vector<int> codes;
};

TEST(KeyDecoder, DecodesWhatRealTerminalsSend) {
    // A literal ends after \x1b where a hex digit follows, or the escape would swallow it: "\x1be"
    // is one escape, not ESC and e. Unknown keys show as the pair 0, 0, so four unknown sequences
    // give eight zeros.
    const Case cases[] = {
        {"plain", "a1 ~", {'a', '1', ' ', '~'}},
        {"DEL is Backspace", "\x7f", {8}},
        {"CR and LF are Enter", "\r\n", {13, 13}},
        {"ALT letters, lower case",
         "\x1b"
         "e\x1b"
         "h\x1b"
         "r\x1b"
         "s\x1b"
         "x",
         {0, 18, 0, 35, 0, 19, 0, 31, 0, 45}},
        {"ALT letters, upper case",
         "\x1b"
         "E\x1b"
         "X\x1b"
         "Q\x1b"
         "Z",
         {0, 18, 0, 45, 0, 16, 0, 44}},
        {"ALT with a non-letter",
         "\x1b"
         "1\x1b"
         ".",
         {0, 0, 0, 0}},
        {"xterm cursor keys",
         "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F",
         {224, 72, 224, 80, 224, 77, 224, 75, 224, 71, 224, 79}},
        {"VT100 application cursor",
         "\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF",
         {224, 72, 224, 80, 224, 77, 224, 75, 224, 71, 224, 79}},
        {"xterm with CTRL", "\x1b[1;5A\x1b[1;5D", {224, 72, 224, 75}},
        {"VT220 editing keys",
         "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
         {224, 82, 224, 83, 224, 73, 224, 81}},
        {"Linux console Home/End", "\x1b[1~\x1b[4~", {224, 71, 224, 79}},
        {"rxvt Home/End", "\x1b[7~\x1b[8~", {224, 71, 224, 79}},
        {"VT100 F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
        {"xterm F1 with SHIFT", "\x1b[1;2P", {0, 59}},
        {"rxvt F1-F5",
         "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
         {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
        {"xterm F5-F12",
         "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68, 0, 133, 0, 134}},
        {"xterm F5 with CTRL", "\x1b[15;5~", {0, 63}},
        {"Linux console F1-F5",
         "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
         {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
        {"unknown sequences are consumed whole",
         "\x1b[99~\x1b[Z\x1b[?1;2c\x1bOx",
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"a key right after a sequence", "\x1b[Aq", {224, 72, 'q'}},
        {"ESC ESC is Escape, then a sequence", "\x1b\x1b[A", {27, 224, 72}},
        {"ESC then a control byte", "\x1b\r", {27, 13}},
        {"a sequence broken by a control byte", "\x1b[1\r", {0, 0, 13}},
        {"raw NUL and 0xE0 bytes never lend a scan code",
         std::string("\0-\xe0\x12\x1b\0", 6),
         {0, 0, '-', 224, 0, 18, 27, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes), c.codes) << c.terminal;
    }
}

TEST(KeyDecoder, UnfinishedSequenceWaitsThenExpires) {
    const Case cases[] = {
        {"a lone ESC is the Escape key", "\x1b", {27}},
        {"ESC O alone is ALT-O", "\x1bO", {0, 24}},
        {"an unfinished sequence is an unknown key", "\x1b[1;", {0, 0}},
        {"Linux console half sequence", "\x1b[[", {0, 0}},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        // Nothing may come out yet: the same bytes could still begin a longer sequence. ESC O, for
        // one, is ALT-O or the start of a cursor key.
        EXPECT_TRUE(decode(decoder, c.bytes).empty()) << c.terminal;
        EXPECT_TRUE(decoder.pending()) << c.terminal;
        EXPECT_FALSE(decoder.keyReady()) << c.terminal;
        decoder.expire();
        EXPECT_FALSE(decoder.pending()) << c.terminal;
        EXPECT_EQ(decode(decoder, ""), c.codes) << c.terminal;
    }
}

TEST(KeyDecoder, EscapeTypedBeforeTheLetterIsStillAltLetter) {
    KeyDecoder decoder;
    EXPECT_TRUE(decode(decoder, "\x1b").empty());
    // The ESC from the call before is still open, so x completes ALT-X; an expire() in between
    // would have ended it as Escape.
    EXPECT_EQ(decode(decoder, "x"), (std::vector<int>{0, 45}));
}

TEST(KeyDecoder, OwedScanCodeIsNotAWaitingKey) {
    KeyDecoder decoder;
    decoder.feed(0x1b);
    decoder.feed('x');
    EXPECT_TRUE(decoder.keyReady());
    EXPECT_EQ(decoder.nextCode(), 0);
    // The prefix is taken and 45 is still owed, so a reader must fetch it without asking
    // keyReady().
    EXPECT_FALSE(decoder.keyReady());
    EXPECT_EQ(decoder.nextCode(), 45);
    EXPECT_EQ(decoder.nextCode(), -1);
}

TEST(KeyDecoder, ReaderThatKeepsRoomLosesNoKey) {
    KeyDecoder decoder;
    std::size_t fed = 0;
    // Each k takes one of 64 places, so the loop stops at 63 keys with room for one; the 200 only
    // bounds it.
    for (int i = 0; i < 200 && decoder.room() >= 2; ++i) {
        decoder.feed('k');
        ++fed;
    }
    EXPECT_LT(decoder.room(), 2u);
    EXPECT_EQ(decode(decoder, "").size(), fed);
    EXPECT_EQ(decode(decoder, "\x1b[A"), (std::vector<int>{224, 72}));
}

}  // namespace
}  // namespace tempolet
