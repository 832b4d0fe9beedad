// The PC keyboard's scan codes, as the BIOS delivers them after a NUL for the keys that have
// no character, and the control characters that the program gives a meaning. One name each,
// for the decoder, the dispatcher, the editor, the sender and the tests.
#pragma once

namespace scan {

// Function keys: F1..F10, then F11 and F12 in the extended range.
constexpr int kF1 = 59;
constexpr int kF10 = 68;
constexpr int kF11 = 133;
constexpr int kF12 = 134;
// Shift+F1..Shift+F10, Shift+F11, Shift+F12.
constexpr int kShiftF1 = 84;
constexpr int kShiftF10 = 93;
constexpr int kShiftF11 = 135;
constexpr int kShiftF12 = 136;
// Ctrl+F1..F10 and Alt+F1..F10 (the latter are trapped as dead keys).
constexpr int kCtrlF1 = 94;
constexpr int kAltF1 = 104;
constexpr int kAltF10 = 113;
// Ctrl+F11, Ctrl+F12, Alt+F11, Alt+F12.
constexpr int kCtrlF11 = 137;
constexpr int kCtrlF12 = 138;
constexpr int kAltF11 = 139;
constexpr int kAltF12 = 140;

// Cursor and editing keys.
constexpr int kHome = 71;
constexpr int kUp = 72;
constexpr int kPgUp = 73;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kEnd = 79;
constexpr int kDown = 80;
constexpr int kPgDn = 81;
constexpr int kIns = 82;
constexpr int kDel = 83;
// The same keys with Ctrl, and with Alt.
constexpr int kCtrlHome = 119;
constexpr int kCtrlUp = 141;
constexpr int kCtrlPgUp = 132;
constexpr int kCtrlLeft = 115;
constexpr int kCtrlRight = 116;
constexpr int kCtrlEnd = 117;
constexpr int kCtrlDown = 145;
constexpr int kCtrlPgDn = 118;
constexpr int kCtrlIns = 146;
constexpr int kCtrlDel = 147;
constexpr int kAltHome = 151;
constexpr int kAltUp = 152;
constexpr int kAltPgUp = 153;
constexpr int kAltLeft = 155;
constexpr int kAltRight = 157;
constexpr int kAltEnd = 159;
constexpr int kAltDown = 160;
constexpr int kAltPgDn = 161;
constexpr int kAltIns = 162;
constexpr int kAltDel = 163;
// Shift+Tab, and Ctrl+2 (Ctrl+@), which the BIOS gives as NUL and scan code 3.
constexpr int kShiftTab = 15;
constexpr int kCtrl2 = 3;

// Alt+letter gives the letter's key position in the QWERTY rows.
constexpr int kAltQ = 16;
constexpr int kAltW = 17;
constexpr int kAltE = 18;
constexpr int kAltR = 19;
constexpr int kAltT = 20;
constexpr int kAltY = 21;
constexpr int kAltU = 22;
constexpr int kAltI = 23;
constexpr int kAltO = 24;
constexpr int kAltP = 25;
constexpr int kAltA = 30;
constexpr int kAltS = 31;
constexpr int kAltD = 32;
constexpr int kAltF = 33;
constexpr int kAltG = 34;
constexpr int kAltH = 35;
constexpr int kAltJ = 36;
constexpr int kAltK = 37;
constexpr int kAltL = 38;
constexpr int kAltZ = 44;
constexpr int kAltX = 45;
constexpr int kAltC = 46;
constexpr int kAltV = 47;
constexpr int kAltB = 48;
constexpr int kAltN = 49;
constexpr int kAltM = 50;
// Alt+1..Alt+9, Alt+0, Alt+- and Alt+= (the digit row).
constexpr int kAlt1 = 120;
constexpr int kAlt0 = 129;
constexpr int kAltMinus = 130;
constexpr int kAltEquals = 131;

// Function keys by number: 1..12.
constexpr int functionKey(int n) { return n <= 10 ? kF1 + n - 1 : kF11 + n - 11; }
constexpr int shiftFunctionKey(int n) { return n <= 10 ? kShiftF1 + n - 1 : kShiftF11 + n - 11; }
constexpr int ctrlFunctionKey(int n) { return n <= 10 ? kCtrlF1 + n - 1 : kCtrlF11 + n - 11; }
constexpr int altFunctionKey(int n) { return n <= 10 ? kAltF1 + n - 1 : kAltF11 + n - 11; }
// The number 1..12 of a function key or a shifted one, 0 for any other code.
constexpr int functionKeyNumber(int code) {
    if (code >= kF1 && code <= kF10) return code - kF1 + 1;
    if (code == kF11 || code == kF12) return code - kF11 + 11;
    return 0;
}
constexpr int shiftFunctionKeyNumber(int code) {
    if (code >= kShiftF1 && code <= kShiftF10) return code - kShiftF1 + 1;
    if (code == kShiftF11 || code == kShiftF12) return code - kShiftF11 + 11;
    return 0;
}

// The shift flags of a trapped key combination, bits as the BIOS keeps them.
constexpr int kRightShiftFlag = 0x01;
constexpr int kLeftShiftFlag = 0x02;
constexpr int kCtrlFlag = 0x04;
constexpr int kAltFlag = 0x08;

}  // namespace scan

// Character codes that act as keys.
namespace ctl {

constexpr int kCtrlB = 2;
constexpr int kBell = 7;
constexpr int kBackSpace = 8;
constexpr int kCtrlK = 11;
constexpr int kFormFeed = 12;
constexpr int kEnter = 13;
constexpr int kCtrlO = 15;
constexpr int kCtrlR = 18;
constexpr int kCtrlT = 20;
constexpr int kCtrlU = 21;
constexpr int kEsc = 27;
constexpr int kSpace = 32;
// What BackSpace becomes to send the error sign; a text may hold it too.
constexpr int kRubOut = 255;
// Characters of code page 437 that a text holds in place of Ctrl/K, Ctrl/O and Ctrl/T.
constexpr int kTextCtrlK = 157;
constexpr int kTextCtrlO = 158;
constexpr int kTextCtrlT = 159;

}  // namespace ctl
