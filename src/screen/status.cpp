// The status fields and prompts, each drawn only here and chosen by its selector. The
// texts, columns and widths come from the edition.
#include "edition/edition.h"
#include "platform/pc/pc.h"
#include "vorn.h"

namespace {

// A negative count gives an empty string; passed on unchecked, it would turn into a huge unsigned
// length.
std::string blanks(int n) { return std::string(n > 0 ? n : 0, ' '); }

void at(int row, int col, const std::string& text, bool newline = false) {
    locate(row, col);
    print(text, newline);
}

}  // namespace

// Row 1 is drawn away from where the operator types: the cursor goes back there, as after
// every bottom field.
void showTopStatus(TopField field) {
    const Edition& e = *edition;
    CursorPlace here = cursorPlace();
    switch (field) {
    case TopField::Freq:
        at(1, 70, blanks(10));
        // Printing the blanks moved the cursor, so it is set back to the start of the field before
        // the label.
        locate(1, 70);
        setColour(st.toneHz == st.normalToneHz ? st.normalColour : st.accentColour);
        print(e.freqLabel);
        printValue(st.toneHz);
        print("", true);
        break;
    case TopField::LockedKey:
        at(1, 50, blanks(10));
        at(1, 50, e.lockedKey, true);
        break;
    case TopField::LockedKeyErased: at(1, 50, blanks(e.lockedKeyEraseWidth)); break;
    case TopField::LogOff:
        // Both log texts start in the same column, so the field is blanked first lest the end of a
        // longer one stay behind.
        at(1, e.logFieldCol, blanks(12));
        at(1, e.logFieldCol, e.logOff);
        break;
    case TopField::LogOn:
        at(1, e.logFieldCol, blanks(12));
        at(1, e.logFieldCol, e.logOn);
        break;
    case TopField::HelpPrompt:
        // An edition may have no help prompt; the null pointer must not reach `at`, which builds a
        // string from it.
        if (!e.helpPrompt) break;
        setColour(14);
        at(1, 1, e.helpPrompt);
        break;
    default: return;
    }
    returnTo(here);
}

// Unlike the two status functions, this does not put the cursor back. It stays after the prompt,
// or at the column set for the answer, and editLine takes that place as the start of its input.
void showPrompt(Prompt prompt) {
    const Edition& e = *edition;
    const int accent = st.accentColour, normal = st.normalColour;
    switch (prompt) {
    case Prompt::ClearRow24:
        setColour(accent);
        // Stops at column 79, since a character in column 80 leaves the cursor about to wrap to
        // the next row.
        at(24, 1, blanks(79));
        break;
    case Prompt::BeaconText:
        setColour(accent);
        at(23, 1, e.beaconTextPrompt);
        break;
    case Prompt::BeaconInterval:
        setColour(accent);
        at(24, 1, e.beaconIntervalPrompt);
        break;
    case Prompt::SaveLog:
        setColour(accent);
        at(24, 1, e.savePrompt);
        locate(24, e.saveCursorCol);
        break;
    case Prompt::LogSaved:
        setColour(normal);
        at(7, 1, e.logSaved);
        break;
    case Prompt::Leave:
        setColour(accent);
        at(24, 1, e.leavePrompt);
        locate(24, e.leaveCursorCol);
        break;
    case Prompt::LogNotSavedWrongPath:
        setColour(normal);
        // 160 blanks make two full rows of 80, clearing rows 7 and 8 for the two texts that
        // follow.
        at(7, 1, blanks(160), true);
        at(7, 1, e.logNotSavedWrongPath);
        print(e.putInADisk);
        setCursor(true);
        break;
    case Prompt::LogNotSaved:
        setColour(normal);
        at(7, 1, e.logNotSaved);
        if (e.checkYourCfg) print(e.checkYourCfg, true);
        break;
    case Prompt::LogSavedOnA:
        setColour(normal);
        at(7, 1, blanks(50));
        at(7, 1, e.logSavedOnA);
        break;
    }
}

// Draws a field and returns the cursor to where it was, so it can be called while the operator is
// typing. Colour changes are a separate matter: several cases set one for the field and another
// after it, so the order of those lines counts.
void showBottomStatus(BottomField field) {
    const Edition& e = *edition;
    CursorPlace here = cursorPlace();
    switch (field) {
    case BottomField::Labels:
        setColour(st.normalColour);
        at(25, 1, e.wpmLabel);
        at(25, 10, e.cpmLabel);
        at(25, e.keyReminderCol, e.keyReminder);
        break;
    case BottomField::TxWithSound:
        setColour(st.normalColour);
        at(25, 52, e.rxTxField);
        // Set after the field is printed in the normal colour; Rx does the reverse.
        setColour(st.accentColour);
        break;
    case BottomField::Rx:
        setColour(st.accentColour);
        at(25, 52, e.rxField);
        setColour(st.normalColour);
        break;
    case BottomField::NoSound:
        setColour(st.accentColour);
        at(25, 52, e.noSoundField);
        break;
    case BottomField::ClearPrompts:
        at(23, 1, blanks(79));
        at(24, 1, blanks(79));
        break;
    case BottomField::EscLive:
        // EscLive and EscIdle print the same text in the same place and differ only in colour.
        setColour(st.accentColour);
        at(25, 70, e.escField);
        break;
    case BottomField::EscIdle:
        setColour(st.normalColour);
        at(25, 70, e.escField);
        break;
    case BottomField::Speed:
        at(25, 20, blanks(e.speedBlankWidth));
        // Any speed other than the normal one stands out in the accent colour, such as a beacon's
        // own speed while it is in use.
        setColour(st.currentWpm == st.normalWpm ? st.normalColour : st.accentColour);
        locate(25, 4);
        printNumber(st.currentWpm, e.speedFormat);
        locate(25, 21);
        // Characters per minute are counted as five to a word, so 24 wpm shows as 120.
        printNumber(5 * st.currentWpm, e.speedFormat);
        break;
    case BottomField::PressAnyKey:
        // Has no place of its own: it prints wherever the cursor stands, so the caller must
        // position it first.
        if (e.pressAnyKey) print(e.pressAnyKey, true);
        break;
    case BottomField::FarewellLogUnsaved:
        at(25, 1, blanks(74));
        setColour(4);
        at(25, 46, e.farewellRow25);
        setColour(7);
        setCursor(false);
        // The 44 blanks end before column 46, leaving the farewell text just printed intact.
        at(25, 1, blanks(44), true);
        break;
    case BottomField::FarewellLogSaved:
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

// Does more than draw: it also blanks prompt rows 23 and 24 and empties st.keyString, so a caller
// that still needs the last key must use it before calling this.
void redrawBottomRow() {
    showBottomStatus(BottomField::Speed);
    showBottomStatus(BottomField::ClearPrompts);
    st.keyString.clear();
    showBottomStatus(BottomField::Labels);
    if (!st.soundOn) showBottomStatus(BottomField::NoSound);
}
