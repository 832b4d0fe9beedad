/*
 * Feeds byte strings as terminals send them to the key decoder and compares the result with the
 * key strings of the PC BIOS: one character, or NUL and a scan code. All but the two timing tests
 * go through decodeAll, which works on a copy of a decoder and always ends past the Esc delay; the
 * timing tests call feed, deadline and expire themselves. The expected keys are mostly written out
 * by hand, but for the built-in key table they are worked out from each row's target and
 * modifiers. Several tests give the decoder a terminal description read from the installed ncurses
 * database, so they need those entries on the machine and fail without them.
 */
#include "platform/linux/linux.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/key_forms.h"
#include "platform/pc/scan_codes.h"

#ifndef NCURSES_WIDECHAR
// Has to stand before curses.h, which reads it to decide whether to declare the wide-character
// functions. The guard avoids a redefinition when the build already sets it.
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

namespace {

using keys::Decoder;
using keys::Key;

// The NUL is built with an explicit length because a plain "\0" literal would convert to an empty
// string. ext(59) is the two bytes 0 and 59. A scan code above 127, such as 135, still ends up as
// that same byte, even where char is signed.
std::string ext(int scan) {
    return std::string(1, '\0') + static_cast<char>(scan);
}
// Also used for letters above 127: chr(134) is the code page 437 byte for å, not its UTF-8 form.
std::string chr(int code) {
    return std::string(1, static_cast<char>(code));
}
// Stands for the erase key in lists of expected strings. A PC key is one or two bytes long, so
// this longer text cannot be mistaken for one.
const std::string kErase = "<erase>";

// The decoded keys of one burst of input, and then of the delay running out.
std::vector<std::string> decodeAll(const std::string& bytes, const Decoder& fresh = Decoder()) {
    // Working on a copy leaves the caller's decoder with no waiting bytes, so one decoder can
    // serve a whole table without a row affecting the next.
    Decoder d = fresh;
    std::vector<Key> got = d.feed(bytes, 1000);
    // The burst arrived at 1000, so this is the first moment at which a waiting prefix is due. A
    // lone Esc comes out here, and so does Alt+O, whose two bytes could also have begun a longer
    // sequence.
    for (const Key& k : d.expire(1000 + keys::kEscDelayUs))
        got.push_back(k);
    std::vector<std::string> out;
    // An erase key is told by its flag and not by its string, so it needs the marker to be visible
    // in the comparison.
    for (const Key& k : got)
        out.push_back(k.erase ? kErase : k.pc);
    return out;
}

// One row of a table: the label printed on failure, the input and the keys expected in order. An
// empty key list means that the bytes must be swallowed without giving a key.
struct Case {
    // Names a terminal in some tables and the keys pressed in others; it has no influence on the
    // decoding.
    const char* terminal;
    // A std::string and not a C string, because the input for Ctrl+@ is a single NUL, which would
    // otherwise end the text before it began.
    std::string bytes;
    std::vector<std::string> keys;
};

TEST(KeyDecoder, TerminalFormsGiveThePcKeys) {
    // Literals are split after some hex escapes because an escape takes in all hex digits that
    // follow: "\x1b" "a" is Esc and a, while "\x1ba" would be one oversized number. Modifier
    // parameters are 1 plus Shift 1, Alt 2 and Ctrl 4. So in 27;5;98 the 5 is Ctrl and 98 is b,
    // giving character 2, and in 27;3;104 the 3 is Alt and 104 is h, giving scan code 35.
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
        {"Alt on the digit row gives Shift+F1..F12",
         "\x1b"
         "1\x1b"
         "0\x1b-\x1b=\x1b.x",
         {ext(84), ext(93), ext(135), ext(136), "x"}},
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
    // Each row starts from a new decoder without a description, so the table tests the built-in
    // forms alone.
    for (const Case& c : cases)
        EXPECT_EQ(decodeAll(c.bytes), c.keys) << c.terminal;
}

// Each row of the key table, expanded as its notation says (its '_' as no modifier, Shift,
// Alt or Ctrl; rxvt's endings in place of a final ~; an Esc before it for Alt), decodes to
// the PC key the BIOS gives for that key with those modifiers.
TEST(KeyDecoder, EveryRowOfTheKeyTableDecodesToItsKey) {
    // There is no column for Shift, since an editing key with Shift gives the same code as without
    // it.
    struct NavKeys {
        int plain, ctrl, alt;
    };
    // Indexed by the number of a Navigation target, so the order has to follow the numbering in
    // the key table: 0 is Home, 1 is Up, 9 is Del. Reordering one side alone makes the test expect
    // the wrong keys.
    const NavKeys navKeys[] = {
        {scan::kHome, scan::kCtrlHome, scan::kAltHome},    {scan::kUp, scan::kCtrlUp, scan::kAltUp},
        {scan::kPgUp, scan::kCtrlPgUp, scan::kAltPgUp},    {scan::kLeft, scan::kCtrlLeft, scan::kAltLeft},
        {scan::kRight, scan::kCtrlRight, scan::kAltRight}, {scan::kEnd, scan::kCtrlEnd, scan::kAltEnd},
        {scan::kDown, scan::kCtrlDown, scan::kAltDown},    {scan::kPgDn, scan::kCtrlPgDn, scan::kAltPgDn},
        {scan::kIns, scan::kCtrlIns, scan::kAltIns},       {scan::kDel, scan::kCtrlDel, scan::kAltDel},
    };
    // The PC key, or none, of a target with one of Shift, Alt and Ctrl (or none).
    auto pcKeyOf = [&navKeys](keys::Target t, int mods) -> std::vector<std::string> {
        using keys::Target;
        // Such a form already means Shift with a function key, so a further modifier leaves no PC
        // key. With an Esc in front, for example, nothing is expected.
        if (t.kind == Target::ShiftedFunction) {
            if (mods != 0) return {};
            return {ext(scan::shiftFunctionKey(t.number))};
        }
        // The four cases compare for equality, so a combination such as Shift with Alt matches
        // none of them and falls through to the check on mods below, which answers no key.
        if (t.kind == Target::Function) {
            if (mods == 0) return {ext(scan::functionKey(t.number))};
            if (mods == keys::kShift) return {ext(scan::shiftFunctionKey(t.number))};
            if (mods == keys::kCtrl) return {ext(scan::ctrlFunctionKey(t.number))};
            if (mods == keys::kAlt) return {ext(scan::altFunctionKey(t.number))};
        }
        // Shift is ignored here, also beside Ctrl or Alt: Ctrl+Shift+Left is expected as
        // Ctrl+Left. Ctrl and Alt together match no case and fall through to no key.
        if (t.kind == Target::Navigation) {
            const NavKeys& k = navKeys[t.number];
            if (mods == 0 || mods == keys::kShift) return {ext(k.plain)};
            if (mods == keys::kCtrl || mods == (keys::kCtrl | keys::kShift)) return {ext(k.ctrl)};
            if (mods == keys::kAlt || mods == (keys::kAlt | keys::kShift)) return {ext(k.alt)};
        }
        // The kinds that remain have no modified variants, so an Esc before one of their forms
        // must make the decoder drop the whole sequence and not pass on the plain key.
        if (mods != 0) return {};
        if (t.kind == Target::BackTab) return {ext(scan::kShiftTab)};
        if (t.kind == Target::Character) return {chr(t.number)};
        if (t.kind == Target::Erase) return {kErase};
        // A target of a kind not named above is a form the decoder must recognise and swallow.
        return {};
    };
    // The same bytes can mean different things on different terminals: ESC [ P is the erase key
    // under the linux description and no key under that of st, as the family table below expects.
    // Rows marked kConsoleOnly are therefore tried on a decoder whose F1 is the console's string,
    // the others on one without a description.
    keys::Description console;
    console.strings = {{"kf1", "\x1b[[A"}};
    const Decoder plain, onTheConsole(console);
    struct Modified {
        char parameter;
        int mods;
    };
    // The parameter digits with the modifiers they stand for. Combinations are not listed; they
    // arise below when an ending, the row itself or a leading Esc adds a modifier to one of these.
    const Modified modified[] = {{'1', 0}, {'2', keys::kShift}, {'3', keys::kAlt}, {'5', keys::kCtrl}};
    int expanded = 0;
    for (const keys::KeyForm& row : keys::kKeyForms) {
        const std::string form(row.form);
        const bool takesModifier = form.find('_') != std::string::npos;
        // back() needs at least one character, so an empty form in the key table would be
        // undefined behaviour here.
        const bool tilde = form.back() == '~';
        const Decoder& dec = (row.from & keys::kConsoleOnly) ? onTheConsole : plain;
        for (const Modified& m : modified) {
            // A form without a place for the parameter is tried once; otherwise the same bytes
            // would be expected to give four different keys.
            if (!takesModifier && m.mods != 0) continue;
            for (const keys::TildeEnding& ending : keys::kTildeEndings) {
                // A form that does not end in ~ has no other endings to try, so it takes part in
                // the pass for ~ alone. That pass must exist in kTildeEndings, or these rows would
                // not be tested at all.
                if (!tilde && ending.final != '~') continue;
                std::string bytes = form;
                for (char& c : bytes)
                    if (c == '_') c = m.parameter;
                // With the ending $, ESC [ 23 ~ becomes ESC [ 23 $, which is Shift+F11. A form
                // with another last byte keeps it.
                bytes.back() = tilde ? ending.final : bytes.back();
                // The modifiers are bits, so one that comes from two sources counts once:
                // parameter 2 together with an ending that adds Shift is still just Shift.
                const int mods = m.mods | ending.adds | row.adds;
                EXPECT_EQ(decodeAll(bytes, dec), pcKeyOf(row.key, mods)) << row.form << " as " << bytes;
                // The leading Esc adds Alt to what the form already carries. For a function key
                // with parameter 3 nothing changes, while parameter 2 becomes Shift with Alt, for
                // which no key is expected.
                EXPECT_EQ(decodeAll("\x1b" + bytes, dec), pcKeyOf(row.key, mods | keys::kAlt))
                    << row.form << " as ESC " << bytes;
                // Counts byte forms tried, not checks: each one is decoded twice, without and with
                // the leading Esc.
                ++expanded;
            }
        }
    }
    // Guards against a loop that silently skips its work. More forms than rows shows that
    // modifiers or endings really were filled in.
    EXPECT_GT(expanded, static_cast<int>(std::size(keys::kKeyForms)));
}

TEST(KeyDecoder, EscAloneWaitsForTheDelayOnly) {
    Decoder d;
    // An Esc may begin a longer sequence, so it must not be given out as a key at once.
    EXPECT_TRUE(d.feed("\x1b", 5000).empty());
    // The deadline is a point in time on the caller's clock, not a remaining delay, so the caller
    // can compare it with the current time directly.
    EXPECT_EQ(d.deadline(), 5000 + keys::kEscDelayUs);
    // One microsecond early must change nothing; the next call, exactly at the deadline, must
    // decide. This fixes the limit as inclusive.
    EXPECT_TRUE(d.expire(5000 + keys::kEscDelayUs - 1).empty());
    auto keys = d.expire(5000 + keys::kEscDelayUs);
    // Stops the test here if the count is wrong, because keys[0] on an empty vector would be
    // undefined behaviour.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].pc, chr(27));
    // Zero is the value for nothing waiting, so time 0 cannot serve as a real deadline.
    EXPECT_EQ(d.deadline(), 0u);
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
    struct Split {
        const char* what;
        std::vector<std::string> parts;
        // The time from one part to the next. The rows assume an Esc delay above 10000 and at most
        // 60000 microseconds: Esc and x 10000 apart are Alt+x, Esc and y 60000 apart are two keys.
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
    // No expire call is made between the parts, so feed itself has to settle a prefix that is
    // overdue before it looks at the new bytes. If it did not, Esc and a y 60000 later would join
    // into one Alt key.
    for (const Split& s : splits) {
        Decoder d;
        std::vector<std::string> got;
        uint64_t t = 1000;
        for (const std::string& part : s.parts) {
            for (const Key& k : d.feed(part, t))
                got.push_back(k.pc);
            // Also runs after the last part, so the final expire lies at or beyond any deadline
            // still open, even when the gap is 0.
            t += s.gapUs;
        }
        for (const Key& k : d.expire(t + keys::kEscDelayUs))
            got.push_back(k.pc);
        EXPECT_EQ(got, s.keys) << s.what;
        // Checked for the dropped prefix too: bytes that give no key must not leave a deadline
        // behind.
        EXPECT_EQ(d.deadline(), 0u) << s.what;
    }
}

// A terminal's key strings as ncurses' database has them: the oracle of what each sends.
keys::Description describedBy(const char* name) {
    // Returned without strings when the database has no such entry; callers assert on that, so a
    // missing entry does not pass as a terminal without keys.
    keys::Description d;
    int error = 0;
    // setupterm replaces this global of the library, so the earlier value is kept and put back at
    // the end.
    TERMINAL* before = cur_term;
    // The error pointer matters: with a null one, setupterm prints a message and exits the process
    // when the terminal is unknown, which would end the whole test run.
    if (setupterm(name, 2, &error) != OK) return d;
    for (const std::string& cap : keys::descriptionNames()) {
        char* s = tigetstr(cap.c_str());
        // tigetstr has two ways to say no: null for a capability the terminal lacks, and -1 cast
        // to a pointer for a name that is no string capability. Neither may be read as text.
        if (s && s != reinterpret_cast<char*>(-1)) d.strings.push_back({cap, s});
    }
    // Has to come before the old terminal is put back, since cur_term would then name that one and
    // the wrong entry would be freed.
    del_curterm(cur_term);
    set_curterm(before);
    return d;
}

// An empty result means that the description lacks the capability. Callers skip such a key, as an
// empty input could not give the expected one.
std::string described(const keys::Description& d, const std::string& cap) {
    for (const auto& [n, bytes] : d.strings)
        if (n == cap) return bytes;
    return "";
}

// Every function and editing key of a description reaches its PC key, whatever the
// built-in forms would make of the same bytes.
TEST(KeyDecoder, EachDescriptionsKeysGiveTheirPcKeys) {
    struct Named {
        const char* cap;
        int scan;
    };
    const Named editing[] = {
        {"kich1", scan::kIns},  {"kdch1", scan::kDel},  {"khome", scan::kHome},
        {"kend", scan::kEnd},   {"kpp", scan::kPgUp},   {"knp", scan::kPgDn},
        {"kcuu1", scan::kUp},   {"kcud1", scan::kDown}, {"kcub1", scan::kLeft},
        {"kcuf1", scan::kRight},
    };
    for (const char* term : {"xterm", "xterm-256color", "st-256color", "vte-256color",
                             "gnome-256color", "konsole-256color", "tmux-256color", "screen",
                             "screen.xterm-256color", "linux"}) {
        keys::Description d = describedBy(term);
        // An assertion and not an expectation: the first missing entry ends the test, and the
        // terminals after it are not tried.
        ASSERT_FALSE(d.strings.empty()) << term << ": no description (install ncurses-term)";
        Decoder dec(d);
        // Descriptions number the shifted function keys on from 12, so 13 to 24 are Shift+F1 to
        // Shift+F12.
        for (int n = 1; n <= 24; ++n) {
            std::string bytes = described(d, "kf" + std::to_string(n));
            if (bytes.empty()) continue;
            // For kf5 this is F5; for kf20 it is Shift+F8, as 20 - 12 is 8.
            int want = n <= 12 ? scan::functionKey(n) : scan::shiftFunctionKey(n - 12);
            EXPECT_EQ(decodeAll(bytes, dec), std::vector<std::string>{ext(want)})
                << term << " kf" << n;
        }
        for (const Named& k : editing) {
            std::string bytes = described(d, k.cap);
            if (bytes.empty()) continue;
            EXPECT_EQ(decodeAll(bytes, dec), std::vector<std::string>{ext(k.scan)})
                << term << " " << k.cap;
        }
    }
}

// Bytes as each terminal really sends them, with its own description, in the modes the
// program sets (keypad transmit, Alt sending Esc) and in the terminal's defaults.
TEST(KeyDecoder, EachTerminalFamilysBytes) {
    // The label and the database entry are separate because they need not match: some terminals
    // run under another's entry, and one terminal with two keyboard settings appears twice with
    // the same entry.
    struct Family {
        const char* terminal;
        const char* description;
        std::vector<Case> cases;
    };
    // Alt+E is the erase key, so this is the same marker under the name of what was typed.
    const std::string altE = kErase;
    // The description decides where terminals disagree. ESC [ 25 ~ must be Shift+F1 under the
    // linux entry but Shift+F3 under rxvt's, and ESC [ 34 ~ must be Shift+F8 and Shift+F10. A
    // change to a shared built-in form can therefore break one family while another still passes.
    const Family families[] = {
        {"xterm",
         "xterm",
         {{"F1 Shift+F1 Shift+F12", "\x1bOP\x1b[1;2P\x1b[24;2~",
           {ext(scan::kF1), ext(scan::kShiftF1), ext(scan::kShiftF12)}},
          {"keypad transmit: arrows Home End", "\x1bOA\x1bOD\x1bOH\x1bOF",
           {ext(scan::kUp), ext(scan::kLeft), ext(scan::kHome), ext(scan::kEnd)}},
          {"normal cursor keys", "\x1b[A\x1b[H\x1b[F",
           {ext(scan::kUp), ext(scan::kHome), ext(scan::kEnd)}},
          {"Ins Del", "\x1b[2~\x1b[3~", {ext(scan::kIns), ext(scan::kDel)}},
          {"meta sends Esc: Alt+E Alt+Q Alt+1", "\x1b" "e\x1bq\x1b" "1",
           {altE, ext(scan::kAltQ), ext(scan::kShiftF1)}},
          // Debian's default: Alt sets the eighth bit, which in UTF-8 is a letter. This is
          // why the program switches meta-sends-escape on.
          {"eighth-bit meta: Alt+E is a letter", "\xc3\xa5", {chr(134)}}}},
        {"rxvt-unicode",
         "rxvt-unicode-256color",
         {{"F1 F12", "\x1b[11~\x1b[24~", {ext(scan::kF1), ext(scan::kF12)}},
          {"Shift+F3 Shift+F10 Shift+F12 (F13, F20, F22)", "\x1b[25~\x1b[34~\x1b[24$",
           {ext(scan::shiftFunctionKey(3)), ext(scan::kShiftF10), ext(scan::kShiftF12)}},
          {"Shift+F1 is F11 unless set to xterm's form", "\x1b[23~\x1b[1;2P\x1b[1;2Q",
           {ext(scan::kF11), ext(scan::kShiftF1), ext(scan::shiftFunctionKey(2))}},
          {"Home End, arrows both modes", "\x1b[7~\x1b[8~\x1b[A\x1bOA",
           {ext(scan::kHome), ext(scan::kEnd), ext(scan::kUp), ext(scan::kUp)}},
          {"Alt+E", "\x1b" "e", {altE}}}},
        {"st",
         "st-256color",
         {{"keypad transmit: Ins Del Home End", "\x1b[2~\x1b[3~\x1b[1~\x1b[4~",
           {ext(scan::kIns), ext(scan::kDel), ext(scan::kHome), ext(scan::kEnd)}},
          // Outside keypad transmit st sends forms no key of the map has: they are no key,
          // least of all F1.
          {"without keypad transmit: Del and Ins are nothing", "\x1b[P\x1b[4h" "x", {"x"}},
          {"F1 Shift+F1", "\x1bOP\x1b[1;2P", {ext(scan::kF1), ext(scan::kShiftF1)}},
          {"Alt+Q", "\x1bq", {ext(scan::kAltQ)}}}},
        {"kitty",
         "xterm-256color",
         {{"F1 F5 Shift+F1 Shift+F5", "\x1bOP\x1b[15~\x1b[1;2P\x1b[15;2~",
           {ext(scan::kF1), ext(scan::functionKey(5)), ext(scan::kShiftF1),
            ext(scan::shiftFunctionKey(5))}},
          {"Home End both modes", "\x1b[H\x1bOH\x1b[F\x1bOF",
           {ext(scan::kHome), ext(scan::kHome), ext(scan::kEnd), ext(scan::kEnd)}},
          {"Alt+E", "\x1b" "e", {altE}}}},
        {"sakura and GNOME Terminal (VTE)",
         "vte-256color",
         {{"F1 F12 Shift+F1 Shift+F12", "\x1bOP\x1b[24~\x1b[1;2P\x1b[24;2~",
           {ext(scan::kF1), ext(scan::kF12), ext(scan::kShiftF1), ext(scan::kShiftF12)}},
          {"Home End", "\x1bOH\x1bOF", {ext(scan::kHome), ext(scan::kEnd)}},
          {"Alt+E Alt+1", "\x1b" "e\x1b" "1", {altE, ext(scan::kShiftF1)}}}},
        {"PuTTY, function keys ESC [n~",
         "putty-256color",
         {{"F1 F4 F5", "\x1b[11~\x1b[14~\x1b[15~",
           {ext(scan::kF1), ext(scan::functionKey(4)), ext(scan::functionKey(5))}},
          {"Shift+F3 Shift+F10", "\x1b[25~\x1b[34~",
           {ext(scan::shiftFunctionKey(3)), ext(scan::kShiftF10)}},
          {"Shift+F1 is F11: Alt+1 stands in", "\x1b[23~\x1b" "1",
           {ext(scan::kF11), ext(scan::kShiftF1)}},
          {"Home End", "\x1b[1~\x1b[4~", {ext(scan::kHome), ext(scan::kEnd)}}}},
        {"PuTTY, function keys Xterm 216+",
         "putty-256color",
         {{"F1 Shift+F1 Shift+F12", "\x1bOP\x1b[1;2P\x1b[24;2~",
           {ext(scan::kF1), ext(scan::kShiftF1), ext(scan::kShiftF12)}}}},
        {"tmux",
         "tmux-256color",
         {{"F1 Shift+F1 Shift+F12", "\x1bOP\x1b[1;2P\x1b[24;2~",
           {ext(scan::kF1), ext(scan::kShiftF1), ext(scan::kShiftF12)}},
          {"Home End Up", "\x1b[1~\x1b[4~\x1bOA",
           {ext(scan::kHome), ext(scan::kEnd), ext(scan::kUp)}}}},
        {"GNU screen",
         "screen",
         {{"F1 F12 Home End", "\x1bOP\x1b[24~\x1b[1~\x1b[4~",
           {ext(scan::kF1), ext(scan::kF12), ext(scan::kHome), ext(scan::kEnd)}},
          {"Shift+F1 passed on", "\x1b[1;2P", {ext(scan::kShiftF1)}}}},
        // Debian's console keymap (ckbcomp us, strings as usual): Shift+F1..F8 are F13..F20.
        {"Linux console",
         "linux",
         {{"F1 F5 F6 F12", "\x1b[[A\x1b[[E\x1b[17~\x1b[24~",
           {ext(scan::kF1), ext(scan::functionKey(5)), ext(scan::functionKey(6)),
            ext(scan::kF12)}},
          {"Shift+F1 Shift+F2 Shift+F8", "\x1b[25~\x1b[26~\x1b[34~",
           {ext(scan::kShiftF1), ext(scan::shiftFunctionKey(2)), ext(scan::shiftFunctionKey(8))}},
          {"Pause erases", "\x1b[P", {kErase}},
          {"Find Select Insert Remove Prior Next", "\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
           {ext(scan::kHome), ext(scan::kEnd), ext(scan::kIns), ext(scan::kDel),
            ext(scan::kPgUp), ext(scan::kPgDn)}},
          {"Shift+Tab (Meta_Tab)", "\x1b\t", {ext(scan::kShiftTab)}},
          {"Alt+E and Alt on the digit row (Shift+F9..F12 send nothing)",
           "\x1b" "e\x1b" "9\x1b=", {altE, ext(scan::shiftFunctionKey(9)), ext(scan::kShiftF12)}}}},
        {"Konsole",
         "konsole-256color",
         {{"F1 Shift+F1 old and new", "\x1bOP\x1bO2P\x1b[1;2P",
           {ext(scan::kF1), ext(scan::kShiftF1), ext(scan::kShiftF1)}},
          {"Home End", "\x1bOH\x1bOF", {ext(scan::kHome), ext(scan::kEnd)}}}},
    };
    for (const Family& f : families) {
        keys::Description d = describedBy(f.description);
        ASSERT_FALSE(d.strings.empty()) << f.description << ": no description";
        // Built once for the family; decodeAll copies it, so the cases stay independent of each
        // other.
        Decoder dec(d);
        for (const Case& c : f.cases)
            EXPECT_EQ(decodeAll(c.bytes, dec), c.keys) << f.terminal << ": " << c.terminal;
    }
}

// A terminal whose character set is one byte a character: its bytes are its letters.
TEST(KeyDecoder, SingleByteCharacterSetGivesItsLetters) {
    // The entries are in byte order from 128 up. In Latin-1 a byte's value is also its character's
    // code point, so the number itself can be stored.
    keys::Description latin1;
    for (int b = 128; b < 256; ++b)
        latin1.highBytes.push_back(static_cast<char32_t>(b));
    Decoder dec(latin1);
    // Read as UTF-8, the byte E5 would start a three-byte character and swallow what follows. Here
    // it is å at once, which is 134 in code page 437. The last byte, A4, is the currency sign,
    // which that code page lacks, so it gives no key.
    EXPECT_EQ(decodeAll("\xe5\xe4\xf6\xc5" "a\xa4", dec),
              (std::vector<std::string>{chr(134), chr(132), chr(148), chr(143), "a"}));
    // The character set must affect bytes above 127 alone: Esc prefixes and sequences still work
    // as before.
    EXPECT_EQ(decodeAll("\x1b" "e\x1b[A", dec), (std::vector<std::string>{kErase, ext(scan::kUp)}));
}

// Bytes recorded from real terminals (under Xvfb, keys typed with xdotool, each followed by
// a space): F1, Shift+F1, Shift+F3, F11, Shift+F11, Home, End, Insert, Delete, Up, Alt+E,
// Alt+1, Pause; "modes" with the keypad-transmit and meta-sends-escape modes VORN sets.
TEST(KeyDecoder, BytesRecordedFromRealTerminals) {
    // The space typed after each key marks where it ended. Two in a row in the expected keys show
    // that the key between them gave nothing, and a sequence that wrongly ran on would swallow its
    // space and shift the list.
    const std::string sp = " ";
    const std::string f1 = ext(scan::kF1), sf1 = ext(scan::kShiftF1),
                      sf3 = ext(scan::shiftFunctionKey(3)), f11 = ext(scan::kF11),
                      sf11 = ext(scan::kShiftF11), home = ext(scan::kHome), end = ext(scan::kEnd),
                      ins = ext(scan::kIns), del = ext(scan::kDel), up = ext(scan::kUp);
    // The order of keys is that of the list above, with the gaps described per terminal. Each
    // recording is decoded as a single burst, so these rows check the bytes and not their timing.
    const struct {
        const char* terminal;
        const char* description;
        std::string bytes;
        std::vector<std::string> keys;
    } recorded[] = {
        {"xterm 379, modes", "xterm",
         "\x1bOP \x1b[1;2P \x1b[1;2R \x1b[23~ \x1b[23;2~ \x1bOH \x1bOF \x1b[2~ \x1b[3~ \x1bOA "
         "\x1b" "e \x1b" "1  ",
         {f1, sp, sf1, sp, sf3, sp, f11, sp, sf11, sp, home, sp, end, sp, ins, sp, del, sp, up, sp,
          kErase, sp, sf1, sp, sp}},
        // Debian's xterm without the modes: Alt sets the eighth bit, so Alt+E is "å" and Alt+1
        // is "±", which the program cannot tell from the letters.
        {"xterm 379, its defaults", "xterm",
         "\x1b[H \x1b[F \x1b[A \xc3\xa5 \xc2\xb1 ",
         {home, sp, end, sp, up, sp, chr(134), sp, chr(241), sp}},
        {"rxvt-unicode 9.30", "rxvt-unicode-256color",
         "\x1b[11~ \x1b[23~ \x1b[25~ \x1b[23~ \x1b[23$ \x1b[7~ \x1b[8~ \x1b[2~ \x1b[3~ \x1b[A "
         "\x1b" "e \x1b" "1  ",
         {f1, sp, f11, sp, sf3, sp, f11, sp, sf11, sp, home, sp, end, sp, ins, sp, del, sp, up, sp,
          kErase, sp, sf1, sp, sp}},
        {"st 0.9, modes", "st-256color",
         "\x1bOP \x1b[1;2P \x1b[1;2R \x1b[23~ \x1b[23;2~ \x1b[1~ \x1b[4~ \x1b[2~ \x1b[3~ \x1bOA "
         "\x1b" "e \x1b" "1  ",
         {f1, sp, sf1, sp, sf3, sp, f11, sp, sf11, sp, home, sp, end, sp, ins, sp, del, sp, up, sp,
          kErase, sp, sf1, sp, sp}},
        // Outside keypad transmit st's Insert and Delete are no keys of the map.
        {"st 0.9, its defaults", "st-256color", "\x1b[H \x1b[4~ \x1b[4h \x1b[P \x1b[A ",
         {home, sp, end, sp, sp, sp, up, sp}},
        // kitty reports Pause in its own protocol even in legacy mode: the erase key.
        {"kitty 0.26, modes", "xterm-256color",
         "\x1bOP \x1b[1;2P \x1b[1;2R \x1b[23~ \x1b[23;2~ \x1bOH \x1bOF \x1b[2~ \x1b[3~ \x1bOA "
         "\x1b" "e \x1b" "1 \x1b[57362u ",
         {f1, sp, sf1, sp, sf3, sp, f11, sp, sf11, sp, home, sp, end, sp, ins, sp, del, sp, up, sp,
          kErase, sp, sf1, sp, kErase, sp}},
        // PuTTY's default function keys: Shift+F1, F11 and Shift+F11 all send F11's bytes.
        {"pterm 0.78 (PuTTY), ESC [n~ keys, modes", "putty-256color",
         "\x1b[11~ \x1b[23~ \x1b[25~ \x1b[23~ \x1b[23~ \x1b[1~ \x1b[4~ \x1b[2~ \x1b[3~ \x1bOA "
         "\x1b" "e \x1b" "1  ",
         {f1, sp, f11, sp, sf3, sp, f11, sp, f11, sp, home, sp, end, sp, ins, sp, del, sp, up, sp,
          kErase, sp, sf1, sp, sp}},
        // sakura takes F11 and Shift+F11 for itself: they send nothing.
        {"sakura 3.8 (VTE), modes", "vte-256color",
         "\x1bOP \x1b[1;2P \x1b[1;2R   \x1bOH \x1bOF \x1b[2~ \x1b[3~ \x1bOA \x1b" "e \x1b" "1  ",
         {f1, sp, sf1, sp, sf3, sp, sp, sp, home, sp, end, sp, ins, sp, del, sp, up, sp, kErase,
          sp, sf1, sp, sp}},
    };
    for (const auto& r : recorded) {
        keys::Description d = describedBy(r.description);
        ASSERT_FALSE(d.strings.empty()) << r.description;
        // The whole list is compared at once, so a key too many, too few or out of place fails the
        // recording.
        EXPECT_EQ(decodeAll(r.bytes, Decoder(d)), r.keys) << r.terminal;
    }
}

} // namespace
