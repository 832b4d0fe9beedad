// Leaving the program, the error trap, and the end forced by a closed terminal or a
// shutdown. Whatever way the program ends, the transmitter is released first.
#include "edition/edition.h"
#include "platform/pc/dos_names.h"
#include "platform/pc/pc.h"
#include "vorn.h"

namespace {

void releaseKeyAndTone() {
    portOut(st.keyingPort, st.keyUpValue);
    portOut(pc::kSpeakerGate, st.speakerIdle);
    st.keyLocked = false;
}

void appendLogSavedLine() {
    makeTimeStamp();
    st.logBuffer += "\rLog saved  " + st.stampDate + " " + st.stampTime + "\r";
}

} // namespace

void exitDialogue() {
    CursorPlace typing = cursorPlace();
    showPrompt(Prompt::ClearRow24);
    showPrompt(Prompt::Leave);
    editLine();
    if (st.lineInput != "Y" && st.lineInput != "J") {
        showPrompt(Prompt::ClearRow24);
        returnTo(typing);
        st.symbolIndex = 0;
        return;
    }
    if (st.logWidth > 0) {
        showPrompt(Prompt::ClearRow24);
        showPrompt(Prompt::SaveLog);
        editLine();
        if (st.lineInput != "N") {
            appendLogSavedLine();
            st.logClosing = true;
            for (int row = 7; row <= 25; ++row) {
                locate(row, 1);
                print(std::string(80, ' '));
            }
            locate(10, 0);
            setCursor(false);
            saveLog();
            st.logSettled = true;
            showBottomStatus(BottomField::FarewellLogSaved);
            locate(10, 0);
            setCursor(false);
        } else {
            st.logSettled = true;
            showBottomStatus(BottomField::FarewellLogUnsaved);
        }
    }
    pitChannel0Mode3();
    if (edition->finalKeyWait) {
        showBottomStatus(BottomField::PressAnyKey);
        waitForOperatorKey();
    }
    releaseKeyAndTone();
    endProgram();
}

void errorTrap() {
    closeAll();
    portOut(pc::kSpeakerGate, st.speakerIdle);
    st.fileErrorFlag = false;
    if (lastErrorNumber() == dos::kBadFileNameOrNumber) print(edition->fileError, true);
}

void hangUp() {
    if (st.hangingUp) return;
    st.hangingUp = true;
    releaseKeyAndTone();
    disarmTimerEvent();
    // A hang-up in a later wait of the exit dialogue neither writes the log a second time
    // nor saves one the operator declined.
    if (st.logWidth > 0 && !st.logSettled) {
        if (!st.logClosing) appendLogSavedLine();
        saveLogUnattended();
    }
    pitChannel0Mode3();
    st.hangingUp = false;
    endProgram();
}
