// The status fields and prompts, each drawn only here and selected by messageId. The
// texts, columns and widths come from the edition.
#include "edition/edition.h"
#include "platform/pc/pc.h"
#include "vorn.h"

namespace {

std::string blanks(int n) { return std::string(n > 0 ? n : 0, ' '); }

void at(int row, int col, const std::string& text, bool newline = false) {
    locate(row, col);
    print(text, newline);
}

}  // namespace

void showTopStatus() {
    const Edition& e = *edition;
    switch (st.messageId) {
    case 1:
        at(1, 70, blanks(10));
        locate(1, 70);
        setColour(st.toneHz == st.normalToneHz ? st.normalColour : st.accentColour);
        print(e.freqLabel);
        printValue(st.toneHz);
        print("", true);
        break;
    case 2:
        at(1, 50, blanks(10));
        at(1, 50, e.lockedKey, true);
        break;
    case 3: at(1, 50, blanks(e.lockedKeyEraseWidth)); break;
    case 4:
        at(1, e.logFieldCol, blanks(12));
        at(1, e.logFieldCol, e.logOff);
        break;
    case 5:
        at(1, e.logFieldCol, blanks(12));
        at(1, e.logFieldCol, e.logOn);
        break;
    case 6:
        if (!e.helpPrompt) break;
        setColour(14);
        at(1, 1, e.helpPrompt);
        break;
    }
}

void showPrompt() {
    const Edition& e = *edition;
    int id = st.messageId;
    if (id != 0 && id != 3 && id != 4 && id != 5 && id != 7 && id != 8 && id != 9 && id != 10 &&
        id != 11)
        return;
    setColour(st.accentColour);
    switch (id) {
    case 0: at(24, 1, blanks(79)); break;
    case 3: at(23, 1, e.beaconTextPrompt); break;
    case 4: at(24, 1, e.beaconIntervalPrompt); break;
    case 5:
        at(24, 1, e.savePrompt);
        locate(24, e.saveCursorCol);
        break;
    case 7:
        setColour(st.normalColour);
        at(7, 1, e.logSaved);
        break;
    case 8:
        at(24, 1, e.leavePrompt);
        locate(24, e.leaveCursorCol);
        break;
    case 9:
        setColour(st.normalColour);
        at(7, 1, blanks(160), true);
        at(7, 1, e.logNotSavedWrongPath);
        print(e.putInADisk);
        setCursor(true);
        break;
    case 10:
        setColour(st.normalColour);
        at(7, 1, e.logNotSaved);
        if (e.checkYourCfg) print(e.checkYourCfg, true);
        break;
    case 11:
        setColour(st.normalColour);
        at(7, 1, blanks(50));
        at(7, 1, e.logSavedOnA);
        break;
    }
}

void showBottomStatus() {
    const Edition& e = *edition;
    CursorPlace here = cursorPlace();
    switch (st.messageId) {
    case 1:
        setColour(st.normalColour);
        at(25, 1, e.wpmLabel);
        at(25, 10, e.cpmLabel);
        at(25, e.keyReminderCol, e.keyReminder);
        break;
    case 2:
        setColour(st.normalColour);
        at(25, 52, e.rxTxField);
        setColour(st.accentColour);
        break;
    case 3:
        setColour(st.accentColour);
        at(25, 52, e.rxField);
        setColour(st.normalColour);
        break;
    case 4:
        setColour(st.accentColour);
        at(25, 52, e.noSoundField);
        break;
    case 5:
        at(23, 1, blanks(79));
        at(24, 1, blanks(79));
        break;
    case 6:
        setColour(st.accentColour);
        at(25, 70, e.escField);
        break;
    case 7:
        setColour(st.normalColour);
        at(25, 70, e.escField);
        break;
    case 10:
        at(25, 20, blanks(e.speedBlankWidth));
        setColour(st.currentWpm == st.normalWpm ? st.normalColour : st.accentColour);
        locate(25, 4);
        printNumber(st.currentWpm, e.speedFormat);
        locate(25, 21);
        printNumber(5 * st.currentWpm, e.speedFormat);
        break;
    case 13:
        if (e.pressAnyKey) print(e.pressAnyKey, true);
        break;
    case 73:
        at(25, 1, blanks(74));
        setColour(4);
        at(25, 46, e.farewellRow25);
        setColour(7);
        setCursor(false);
        at(25, 1, blanks(44), true);
        break;
    case 74:
        for (int row = 10; row <= 25; ++row) at(row, 1, blanks(80));
        setColour(4);
        at(8, 47, e.farewellRow8);
        setColour(7);
        setCursor(false);
        at(8, 1, blanks(45));
        break;
    default: return;
    }
    returnTo(here);
}

void redrawBottomRow() {
    st.messageId = 10;
    showBottomStatus();
    st.messageId = 5;
    showBottomStatus();
    st.keyString.clear();
    st.messageId = 1;
    showBottomStatus();
    if (!st.soundOn) {
        st.messageId = 4;
        showBottomStatus();
    }
}
