#include "platform/linux/linux.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using keys::Decoder;
using keys::Key;

std::string ext(int scan) {
    return std::string(1, '\0') + static_cast<char>(scan);
}
std::string chr(int code) {
    return std::string(1, static_cast<char>(code));
}
const std::string kErase = "<erase>";

// The decoded keys of one burst of input, and then of the delay running out.
std::vector<std::string> decodeAll(const std::string& bytes) {
    Decoder d;
    std::vector<Key> got = d.feed(bytes, 1000);
    for (const Key& k : d.expire(1000 + keys::kEscDelayUs))
        got.push_back(k);
    std::vector<std::string> out;
    for (const Key& k : got)
        out.push_back(k.erase ? kErase : k.pc);
    return out;
}

struct Case {
    const char* terminal;
    std::string bytes;
    std::vector<std::string> keys;
};

TEST(KeyDecoder, TerminalFormsGiveThePcKeys) {
    const Case cases[] = {
        {"letters", "aZ5 ", {"a", "Z", "5", " "}},
        {"BackSpace DEL", "\x7f", {chr(8)}},
        {"BackSpace BS", "\x08", {chr(8)}},
        {"Enter", "\r", {chr(13)}},
        {"Enter as LF", "\n", {chr(13)}},
        {"CR LF is one Enter", "\r\n", {chr(13)}},
        {"Tab", "\t", {chr(9)}},
        {"Ctrl letters",
         "\x01\x02\x03\x11\x13\x1a\x1c",
         {chr(1), chr(2), chr(3), chr(17), chr(19), chr(26), chr(28)}},
        {"Ctrl+@", std::string(1, '\0'), {ext(3)}},
        {"lone Esc", "\x1b", {chr(27)}},
        {"Esc twice", "\x1b\x1b", {chr(27), chr(27)}},
        {"Alt letters",
         "\x1bq\x1bp\x1b"
         "a\x1bl\x1bz\x1bm\x1b"
         "f\x1bh\x1bx\x1b"
         "b",
         {ext(16), ext(25), ext(30), ext(38), ext(44), ext(50), ext(33), ext(35), ext(45),
          ext(48)}},
        {"Alt capital letter", "\x1bH", {ext(35)}},
        {"Alt+O told from SS3 by the delay", "\x1bO", {ext(24)}},
        {"Alt digit has no key",
         "\x1b"
         "1x",
         {"x"}},
        {"xterm F1..F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(59), ext(60), ext(61), ext(62)}},
        {"xterm F5..F12",
         "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {ext(63), ext(64), ext(65), ext(66), ext(67), ext(68), ext(133), ext(134)}},
        {"rxvt F1..F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {ext(59), ext(60), ext(61), ext(62)}},
        {"Linux console F1..F5",
         "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
         {ext(59), ext(60), ext(61), ext(62), ext(63)}},
        {"xterm Shift+F1..F4",
         "\x1b[1;2P\x1b[1;2Q\x1b[1;2R\x1b[1;2S",
         {ext(84), ext(85), ext(86), ext(87)}},
        {"old Konsole Shift+F1", "\x1bO2P", {ext(84)}},
        {"xterm Shift+F5..F12",
         "\x1b[15;2~\x1b[21;2~\x1b[23;2~\x1b[24;2~",
         {ext(88), ext(93), ext(135), ext(136)}},
        {"console Shift+F3..F10",
         "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[34~",
         {ext(86), ext(87), ext(88), ext(89), ext(90), ext(93)}},
        {"rxvt Shift+F11", "\x1b[23$", {ext(135)}},
        {"Alt+F1..F10 for the trap",
         "\x1b[1;3P\x1b[21;3~\x1b\x1bOP\x1b\x1b[15~",
         {ext(104), ext(113), ext(104), ext(108)}},
        {"Ctrl+F1", "\x1b[1;5P", {ext(94)}},
        {"arrows normal mode", "\x1b[A\x1b[B\x1b[C\x1b[D", {ext(72), ext(80), ext(77), ext(75)}},
        {"arrows keypad mode", "\x1bOA\x1bOB\x1bOC\x1bOD", {ext(72), ext(80), ext(77), ext(75)}},
        {"Shift arrow is the arrow", "\x1b[1;2A", {ext(72)}},
        {"Ctrl arrows", "\x1b[1;5D\x1b[1;5C", {ext(115), ext(116)}},
        {"xterm Home End", "\x1b[H\x1b[F\x1bOH\x1bOF", {ext(71), ext(79), ext(71), ext(79)}},
        {"tmux and console Home End", "\x1b[1~\x1b[4~", {ext(71), ext(79)}},
        {"rxvt Home End", "\x1b[7~\x1b[8~", {ext(71), ext(79)}},
        {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {ext(82), ext(83), ext(73), ext(81)}},
        {"Shift+Tab", "\x1b[Z", {ext(15)}},
        {"keypad application mode", "\x1bOp\x1bOy\x1bOk\x1bOM", {"0", "9", "+", chr(13)}},
        {"UTF-8 letters",
         "\xc3\xa5\xc3\xa4\xc3\xb6\xc3\x85",
         {chr(134), chr(132), chr(148), chr(143)}},
        {"a character code page 437 lacks",
         "a\xe2\x82\xac"
         "b",
         {"a", "b"}},
        {"a glyph of a control code is no key", "\xe2\x98\xba", {}},
        {"invalid UTF-8 dropped",
         "\xc3(\xff\x80"
         "b",
         {"(", "b"}},
        {"unknown CSI dropped whole",
         "\x1b[99~\x1b[1;9A\x1b[?1;2c"
         "d",
         {"d"}},
        {"focus and paste marks dropped", "\x1b[I\x1b[200~hi\x1b[201~", {"h", "i"}},
        {"broken sequence keeps the next key", "\x1b[1;\x1bOP", {ext(59)}},
        {"overlong sequence dropped whole",
         "\x1b[" + std::string(60, '1') + ";" + std::string(40, '2') + "~k",
         {"k"}},
        {"modifyOtherKeys", "\x1b[27;5;98~\x1b[27;3;104~", {chr(2), ext(35)}},
        {"kitty Ctrl+letter", "\x1b[99;5u", {chr(3)}},
        {"erase: Alt+E",
         "\x1b"
         "e\x1b"
         "E",
         {kErase, kErase}},
        {"erase: Pause reported", "\x1b[57362u\x1b[57362;5u", {kErase, kErase}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeAll(c.bytes), c.keys) << c.terminal;
}

TEST(KeyDecoder, EscAloneWaitsForTheDelayOnly) {
    Decoder d;
    EXPECT_TRUE(d.feed("\x1b", 5000).empty());
    EXPECT_EQ(d.deadline(), 5000 + keys::kEscDelayUs);
    EXPECT_TRUE(d.expire(5000 + keys::kEscDelayUs - 1).empty());
    auto keys = d.expire(5000 + keys::kEscDelayUs);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].pc, chr(27));
    EXPECT_EQ(d.deadline(), 0u);
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
    struct Split {
        const char* what;
        std::vector<std::string> parts;
        uint64_t gapUs;
        std::vector<std::string> keys;
    };
    const Split splits[] = {
        {"F5 in three reads", {"\x1b", "[1", "5~"}, 1000, {ext(63)}},
        {"Alt+x in two reads", {"\x1b", "x"}, 10000, {ext(45)}},
        {"Esc, then a letter after the delay", {"\x1b", "y"}, 60000, {chr(27), "y"}},
        {"Esc, then Up after the delay", {"\x1b", "\x1b[A"}, 60000, {chr(27), ext(72)}},
        {"UTF-8 split", {"\xc3", "\xa4"}, 1000, {chr(132)}},
        {"Shift+F12 split at the modifier", {"\x1b[24;", "2~"}, 1000, {ext(136)}},
        {"a prefix that never completes is dropped", {"\x1b[1;", "z"}, 60000, {"z"}},
        {"CR LF split by a full read buffer is one Enter", {"\r", "\n"}, 0, {chr(13)}},
        {"CR, then LF pressed on its own later", {"\r", "\n"}, 60000, {chr(13), chr(13)}},
    };
    for (const Split& s : splits) {
        Decoder d;
        std::vector<std::string> got;
        uint64_t t = 1000;
        for (const std::string& part : s.parts) {
            for (const Key& k : d.feed(part, t))
                got.push_back(k.pc);
            t += s.gapUs;
        }
        for (const Key& k : d.expire(t + keys::kEscDelayUs))
            got.push_back(k.pc);
        EXPECT_EQ(got, s.keys) << s.what;
        EXPECT_EQ(d.deadline(), 0u) << s.what;
    }
}

} // namespace
