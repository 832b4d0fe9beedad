// The key map: every key read by the main loop and every character of a sent text passes
// through dispatchCharacter, which echoes it in the colour of the mode, logs it and keys
// its pattern; commands are carried out by the procedures below it.
#include <algorithm>

#include "edition/edition.h"
#include "net/net.h"
#include "platform/pc/pc.h"
#include "platform/pc/scan_codes.h"
#include "vorn.h"

namespace {

constexpr char kRightTriangle = '\x10';
constexpr char kLeftTriangle = '\x11';

// The operating signs that end an over: what each writes to the log and the screen, and
// its symbol.
struct Prosign {
    int code;
    const char* logged;
    const char* shown;
    int16_t symbolIndex;
};

constexpr Prosign kProsigns[] = {
    {ctl::kCtrlB, "Bk", "Bk", 60},
    {ctl::kCtrlK, "K ", "K", 67},
    {ctl::kCtrlO, "Kn", "KN", 68},
};

// After the sign's text: a time mark before the next logged key, and a separator line
// unless the separator is "_" (or no configuration file set one).
void timeMarkSteps() {
    st.timeMarkCountdown = 2;
    if (!st.separatorChar.empty() && st.separatorChar[0] != '_')
        st.logBuffer += "\r" + std::string(15, st.separatorChar[0]);
    st.keyString.clear();
    print(std::string(1, kRightTriangle), true);
}

void rinseScreen() {
    setColour(7);
    for (int row = 2; row <= 24; ++row) {
        locate(row, 1);
        print(std::string(80, ' '));
    }
    locate(2, 1);
    st.keyString.clear();
    st.symbolIndex = 0;
}

void errorSign() {
    st.keyCode = ctl::kRubOut;
    st.logBuffer += " RubOut\r";
    st.keyString.clear();
    dispatchCharacter();
    st.keyCode = 0;
    st.symbolIndex = 0;
}

void modeLines(const char* echo, const char* logged) {
    print("", true);
    print(std::string(30, '-'), true);
    print(std::string(echo) + kRightTriangle + " ");
    st.logBuffer += std::string("\r") + logged + std::string(30, '-');
}

// Both cases of a national letter send one symbol; the capital is what is echoed and logged.
void nationalCapital(char capital, int16_t index) {
    st.keyString.assign(1, capital);
    st.symbolIndex = index;
}

// Each pitch key keeps the pitch inside kLowestPitchHz..kHighestPitchHz on its own side
// only, so a configured pitch outside that range moves from where it was.
void setPitch(int hz) {
    st.toneHz = static_cast<int16_t>(std::clamp(hz, INT16_MIN, INT16_MAX));
    setToneFrequency();
    st.keyString.clear();
}

}  // namespace

void dispatchCharacter() {
    setColour(st.transmitOn ? st.accentColour : st.normalColour);
    int code = st.keyCode;
    if (code >= 33 && code <= 90) {
        st.symbolIndex = static_cast<int16_t>(code - 31);
    } else if (code >= 1 && code <= 32) {
        dispatchControlKey();
    } else {
        switch (code) {
        case 129:
        case 154: nationalCapital('\x9A', 61); break;
        case 132:
        case 142: nationalCapital('\x8E', 62); break;
        case 134:
        case 143: nationalCapital('\x8F', 63); break;
        case 145:
        case 146: nationalCapital('\x92', 64); break;
        case 148:
        case 153: nationalCapital('\x99', 65); break;
        case ctl::kTextCtrlK: st.keyCode = ctl::kCtrlK, dispatchControlKey(); break;
        case ctl::kTextCtrlO: st.keyCode = ctl::kCtrlO, dispatchControlKey(); break;
        case ctl::kTextCtrlT: st.keyCode = ctl::kCtrlT, dispatchControlKey(); break;
        case ctl::kRubOut:
            print(std::string(" Rub") + kLeftTriangle, true);
            st.symbolIndex = 70;
            break;
        case 0:
            if (isNetworkKey(st.keyString)) {
                runNetworkKey();
                st.symbolIndex = 0;
                return;
            }
            // A NUL inside a text has no scan code after it: it is a key without meaning.
            if (st.keyString.size() >= 2) {
                st.keyString = st.keyString.substr(1, 1);
                st.keyCode = static_cast<unsigned char>(st.keyString[0]);
                dispatchExtendedKey();
            }
            st.symbolIndex = 0;
            return;
        default: st.symbolIndex = 0;
        }
    }
    if (st.logWidth > 0) appendToLog();
    st.elementPattern = st.morseTable[st.symbolIndex];
    // A beacon transmission served here leaves elementPattern at its own last character.
    const std::string pattern = st.elementPattern;
    print(st.keyString);
    pollEvents();
    playPattern(pattern);
}

void dispatchControlKey() {
    for (const Prosign& p : kProsigns) {
        if (p.code != st.keyCode) continue;
        st.logBuffer += p.logged;
        st.symbolIndex = p.symbolIndex;
        print(p.shown);
        timeMarkSteps();
        return;
    }
    switch (st.keyCode) {
    case ctl::kBell:
    case ctl::kFormFeed:
        st.keyString.clear();
        st.symbolIndex = 0;
        break;
    case ctl::kBackSpace: errorSign(); break;
    case ctl::kCtrlR: rinseScreen(); break;
    case ctl::kCtrlT:
        st.timeMarkCountdown = 2;
        print(std::string(1, kRightTriangle), true);
        st.keyString.clear();
        st.symbolIndex = 66;
        break;
    case ctl::kCtrlU:
        st.logBuffer += "Ok!";
        print("Ok!");
        st.keyString.clear();
        st.symbolIndex = 69;
        break;
    case ctl::kEsc:
        exitDialogue();
        st.keyString.clear();
        st.symbolIndex = 0;
        break;
    case ctl::kSpace: st.symbolIndex = 1; break;
    default: st.symbolIndex = 0;
    }
}

void dispatchExtendedKey() {
    int code = st.keyCode;
    switch (code) {
    case scan::kUp:
        setPitch(std::min(st.toneHz >= 200 ? st.toneHz + 200 : st.toneHz + 20, kHighestPitchHz));
        return;
    case scan::kDown:
        setPitch(std::max(st.toneHz > 200 ? st.toneHz - 200 : st.toneHz - 20, kLowestPitchHz));
        return;
    case scan::kPgUp: setPitch(kHighestPitchHz); return;
    case scan::kPgDn: setPitch(kLowestPitchHz); return;
    case scan::kEnd:
        st.toneHz = st.normalToneHz;
        setToneFrequency();
        st.keyString.clear();
        return;
    case scan::kHome:
    case scan::kLeft:
    case scan::kRight:
        changeSpeed();
        showBottomStatus(BottomField::Speed);
        return;
    case scan::kIns: toggleSound(); return;
    case scan::kDel:
        switchRxTx();
        if (st.transmitOn)
            modeLines("Tx", "TX ");
        else
            modeLines("Rx", "RX ");
        st.timeMarkCountdown = 1;
        st.keyString.clear();
        return;
    }
    if (int n = scan::functionKeyNumber(code)) {
        showStandardText(n);
    } else if (int shifted = scan::shiftFunctionKeyNumber(code)) {
        sendStandardText(shifted);
    } else if (code >= scan::kAltQ && code <= scan::kAltM) {
        dispatchAltKey();
    }
}

void dispatchAltKey() {
    switch (st.keyCode) {
    case scan::kAltB:
        if (st.beaconOn) {
            st.beaconOn = false;
            stopBeacon();
        } else {
            st.beaconOn = true;
            startBeacon();
        }
        break;
    case scan::kAltF:
        sendString(sendFile());
        break;
    case scan::kAltH: showHelp(); break;
    case scan::kAltL: toggleLockedKey(); break;
    case scan::kAltX: exitDialogue(); break;
    default: break;
    }
}

void changeSpeed() {
    int wpm = st.currentWpm;
    switch (st.keyCode) {
    case scan::kLeft:
        --wpm;
        if (wpm == kSlowestWpm - 1) wpm = kSlowestWpm;
        break;
    case scan::kRight:
        ++wpm;
        if (wpm > kFastestWpm) wpm = kFastestWpm;
        break;
    case scan::kHome: wpm = st.normalWpm; break;
    }
    st.currentWpm = static_cast<int16_t>(std::clamp(wpm, INT16_MIN, INT16_MAX));
    computeElementTimes();
}
