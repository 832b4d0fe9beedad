// The escape sequences terminals send for the keys of the PC keyboard, one row a form, as
// tmux keeps its key table: the decoder builds its lookup from these rows once, and the tests
// expand each row and decode it back.
//
// A form is the bytes a terminal sends, with '_' where xterm puts its modifier parameter
// (1, plus 1 for Shift, 2 for Alt, 4 for Ctrl, 8 for Meta). What a sequence means is looked
// up by its shape, not its spelling: the introducer, the final byte and, for ESC [ n ~, the
// number n. So each shape takes the modifier parameter in its one place whether a row writes
// it or not (ESC [ n ; _ ~, ESC O _ X, ESC O 1 ; _ X), a bare CSI letter form is taken as
// ESC [ 1 ; _ X too unless another row has that form, and rxvt's endings $, ^ and @ in place
// of ~ add Shift, Ctrl or both to any ESC [ n ~ form.
#pragma once

#include <cstdint>
#include <string_view>

namespace keys {

enum Modifier { kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8 };

// Navigation keys in one order (the decoder holds their PC scan codes in the same order).
enum Nav { kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel };

// The PC key a form stands for, before the modifiers it comes with.
struct Target {
    enum Kind : uint8_t {
        Function,         // F1..F12: plain, with Shift, Ctrl or Alt
        ShiftedFunction,  // the VT220's F13..F20 as Shift+F3..F10: no second Shift
        Navigation,       // Shift changes nothing; plain, with Ctrl or Alt
        BackTab,          // Shift+Tab, unmodified only
        Character,        // a key of the numeric keypad, unmodified only
        Erase,            // the erase-TX-buffer key (the PC's Ctrl/Pause), unmodified only
    } kind;
    int number;  // the function key, the Nav key or the character
};

constexpr Target fn(int n) { return {Target::Function, n}; }
constexpr Target shiftedFn(int n) { return {Target::ShiftedFunction, n}; }
constexpr Target nav(Nav k) { return {Target::Navigation, k}; }
constexpr Target keypad(char c) { return {Target::Character, c}; }
constexpr Target kBackTab = {Target::BackTab, 0};
constexpr Target kErase = {Target::Erase, 0};

// Who sends a form. Only kConsoleOnly changes the lookup; the rest say where a form is from.
enum Terminal : unsigned {
    kVt100 = 1 << 0,    // the VT100's forms, which nearly every terminal keeps
    kVt220 = 1 << 1,    // the VT220's ESC [ n ~ keys: rxvt, PuTTY, tmux, the Linux console
    kXterm = 1 << 2,    // xterm and those that follow it: VTE, kitty, st, tmux, screen, Konsole
    kOldXterm = 1 << 3, // old xterm and Konsole: the modifier alone after SS3
    kRxvt = 1 << 4,
    kConsole = 1 << 5,  // the Linux console
    kConsoleOnly = 1 << 6,  // the form means this key on the console only (st sends it for Del)
};

struct KeyForm {
    std::string_view form;
    Target key;
    int adds;        // the modifiers the form itself stands for
    unsigned from;   // Terminal bits
};

inline constexpr KeyForm kKeyForms[] = {
    // form            key                 adds    from
    // Cursor keys: normal mode, keypad transmit (application) mode, xterm's modified forms.
    {"\033[A",         nav(kUp),           0,      kVt100},
    {"\033[B",         nav(kDown),         0,      kVt100},
    {"\033[C",         nav(kRight),        0,      kVt100},
    {"\033[D",         nav(kLeft),         0,      kVt100},
    {"\033[H",         nav(kHome),         0,      kXterm},
    {"\033[F",         nav(kEnd),          0,      kXterm},
    {"\033OA",         nav(kUp),           0,      kVt100},
    {"\033OB",         nav(kDown),         0,      kVt100},
    {"\033OC",         nav(kRight),        0,      kVt100},
    {"\033OD",         nav(kLeft),         0,      kVt100},
    {"\033OH",         nav(kHome),         0,      kXterm},
    {"\033OF",         nav(kEnd),          0,      kXterm},
    {"\033[1;_A",      nav(kUp),           0,      kXterm},
    {"\033[1;_B",      nav(kDown),         0,      kXterm},
    {"\033[1;_C",      nav(kRight),        0,      kXterm},
    {"\033[1;_D",      nav(kLeft),         0,      kXterm},
    {"\033[1;_H",      nav(kHome),         0,      kXterm},
    {"\033[1;_F",      nav(kEnd),          0,      kXterm},
    // rxvt's Shift+arrows and Ctrl+arrows.
    {"\033[a",         nav(kUp),           kShift, kRxvt},
    {"\033[b",         nav(kDown),         kShift, kRxvt},
    {"\033[c",         nav(kRight),        kShift, kRxvt},
    {"\033[d",         nav(kLeft),         kShift, kRxvt},
    {"\033Oa",         nav(kUp),           kCtrl,  kRxvt},
    {"\033Ob",         nav(kDown),         kCtrl,  kRxvt},
    {"\033Oc",         nav(kRight),        kCtrl,  kRxvt},
    {"\033Od",         nav(kLeft),         kCtrl,  kRxvt},
    // Editing keys.
    {"\033[1~",        nav(kHome),         0,      kVt220},  // Find
    {"\033[2~",        nav(kIns),          0,      kVt220 | kXterm},
    {"\033[3~",        nav(kDel),          0,      kVt220 | kXterm},
    {"\033[4~",        nav(kEnd),          0,      kVt220},  // Select
    {"\033[5~",        nav(kPgUp),         0,      kVt220 | kXterm},
    {"\033[6~",        nav(kPgDn),         0,      kVt220 | kXterm},
    {"\033[7~",        nav(kHome),         0,      kRxvt},
    {"\033[8~",        nav(kEnd),          0,      kRxvt},
    {"\033[2;_~",      nav(kIns),          0,      kXterm},
    {"\033[3;_~",      nav(kDel),          0,      kXterm},
    {"\033[5;_~",      nav(kPgUp),         0,      kXterm},
    {"\033[6;_~",      nav(kPgDn),         0,      kXterm},
    {"\033[Z",         kBackTab,           0,      kXterm | kRxvt},
    // F1..F4: the VT100's PF keys, rxvt's and PuTTY's numbers, xterm's modified forms, the
    // modifier alone, and the Linux console's own F1..F5.
    {"\033OP",         fn(1),              0,      kVt100},
    {"\033OQ",         fn(2),              0,      kVt100},
    {"\033OR",         fn(3),              0,      kVt100},
    {"\033OS",         fn(4),              0,      kVt100},
    {"\033[11~",       fn(1),              0,      kRxvt | kVt220},
    {"\033[12~",       fn(2),              0,      kRxvt | kVt220},
    {"\033[13~",       fn(3),              0,      kRxvt | kVt220},
    {"\033[14~",       fn(4),              0,      kRxvt | kVt220},
    {"\033[1;_P",      fn(1),              0,      kXterm},
    {"\033[1;_Q",      fn(2),              0,      kXterm},
    {"\033[1;_R",      fn(3),              0,      kXterm},
    {"\033[1;_S",      fn(4),              0,      kXterm},
    {"\033O_P",        fn(1),              0,      kOldXterm},
    {"\033O_Q",        fn(2),              0,      kOldXterm},
    {"\033O_R",        fn(3),              0,      kOldXterm},
    {"\033O_S",        fn(4),              0,      kOldXterm},
    {"\033[[A",        fn(1),              0,      kConsole},
    {"\033[[B",        fn(2),              0,      kConsole},
    {"\033[[C",        fn(3),              0,      kConsole},
    {"\033[[D",        fn(4),              0,      kConsole},
    {"\033[[E",        fn(5),              0,      kConsole},
    // F5..F12, plain and modified.
    {"\033[15~",       fn(5),              0,      kVt220 | kXterm},
    {"\033[17~",       fn(6),              0,      kVt220 | kXterm},
    {"\033[18~",       fn(7),              0,      kVt220 | kXterm},
    {"\033[19~",       fn(8),              0,      kVt220 | kXterm},
    {"\033[20~",       fn(9),              0,      kVt220 | kXterm},
    {"\033[21~",       fn(10),             0,      kVt220 | kXterm},
    {"\033[23~",       fn(11),             0,      kVt220 | kXterm},
    {"\033[24~",       fn(12),             0,      kVt220 | kXterm},
    {"\033[15;_~",     fn(5),              0,      kXterm},
    {"\033[17;_~",     fn(6),              0,      kXterm},
    {"\033[18;_~",     fn(7),              0,      kXterm},
    {"\033[19;_~",     fn(8),              0,      kXterm},
    {"\033[20;_~",     fn(9),              0,      kXterm},
    {"\033[21;_~",     fn(10),             0,      kXterm},
    {"\033[23;_~",     fn(11),             0,      kXterm},
    {"\033[24;_~",     fn(12),             0,      kXterm},
    // The Linux console and rxvt send Shift+F3..F10 as F13..F20.
    {"\033[25~",       shiftedFn(3),       0,      kConsole | kRxvt | kVt220},
    {"\033[26~",       shiftedFn(4),       0,      kConsole | kRxvt | kVt220},
    {"\033[28~",       shiftedFn(5),       0,      kConsole | kRxvt | kVt220},
    {"\033[29~",       shiftedFn(6),       0,      kConsole | kRxvt | kVt220},
    {"\033[31~",       shiftedFn(7),       0,      kConsole | kRxvt | kVt220},
    {"\033[32~",       shiftedFn(8),       0,      kConsole | kRxvt | kVt220},
    {"\033[33~",       shiftedFn(9),       0,      kConsole | kRxvt | kVt220},
    {"\033[34~",       shiftedFn(10),      0,      kConsole | kRxvt | kVt220},
    // The console's Pause; elsewhere the bytes are st's Del outside keypad mode.
    {"\033[P",         kErase,             0,      kConsole | kConsoleOnly},
    // The numeric keypad in application mode.
    {"\033OM",         keypad('\r'),       0,      kVt100},
    {"\033OX",         keypad('='),        0,      kXterm},
    {"\033Oj",         keypad('*'),        0,      kVt100},
    {"\033Ok",         keypad('+'),        0,      kVt100},
    {"\033Ol",         keypad(','),        0,      kVt100},
    {"\033Om",         keypad('-'),        0,      kVt100},
    {"\033On",         keypad('.'),        0,      kVt100},
    {"\033Oo",         keypad('/'),        0,      kVt100},
    {"\033Op",         keypad('0'),        0,      kVt100},
    {"\033Oq",         keypad('1'),        0,      kVt100},
    {"\033Or",         keypad('2'),        0,      kVt100},
    {"\033Os",         keypad('3'),        0,      kVt100},
    {"\033Ot",         keypad('4'),        0,      kVt100},
    {"\033Ou",         keypad('5'),        0,      kVt100},
    {"\033Ov",         keypad('6'),        0,      kVt100},
    {"\033Ow",         keypad('7'),        0,      kVt100},
    {"\033Ox",         keypad('8'),        0,      kVt100},
    {"\033Oy",         keypad('9'),        0,      kVt100},
};

// rxvt's endings of the ESC [ n ~ forms, and the modifiers each adds.
struct TildeEnding {
    char final;
    int adds;
};
inline constexpr TildeEnding kTildeEndings[] = {
    {'~', 0}, {'$', kShift}, {'^', kCtrl}, {'@', kCtrl | kShift}};

}  // namespace keys
