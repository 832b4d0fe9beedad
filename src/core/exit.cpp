// Leaving the program, the error trap, and the end forced by a closed terminal or a
// shutdown. Whatever way the program ends, the transmitter is released first.
#include "edition/edition.h"
#include "platform/pc/pc.h"
#include "vorn.h"

namespace {

void releaseKeyAndTone() {
    portOut(st.keyingPort, st.keyUpValue);
    portOut(0x61, st.speakerIdle);
    st.keyLocked = false;
}

void appendLogSavedLine() {
    makeTimeStamp();
    st.logBuffer += "\rLog saved  " + st.stampDate + " " + st.stampTime + "\r";
}

} // namespace

void exitDialogue() {
    CursorPlace typing = cursorPlace();
    st.messageId = 0;
    showPrompt();
    st.messageId = 8;
    showPrompt();
    editLine();
    if (st.lineInput != "Y" && st.lineInput != "J") {
        st.messageId = 0;
        showPrompt();
        returnTo(typing);
        st.symbolIndex = 0;
        return;
    }
    if (st.logWidth > 0) {
        st.messageId = 0;
        showPrompt();
        st.messageId = 5;
        showPrompt();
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
            st.messageId = 74;
            showBottomStatus();
            locate(10, 0);
            setCursor(false);
        } else {
            st.logSettled = true;
            st.messageId = 73;
            showBottomStatus();
        }
    }
    pitChannel0Mode3();
    if (edition->finalKeyWait) {
        st.messageId = 13;
        showBottomStatus();
        waitForKey();
    }
    releaseKeyAndTone();
    endProgram();
}

void errorTrap() {
    closeAll();
    portOut(0x61, st.speakerIdle);
    st.fileErrorFlag = false;
    if (lastErrorNumber() == 52) print(edition->fileError, true);
}

void hangUp() {
    static bool leaving = false;
    if (leaving) return;
    leaving = true;
    releaseKeyAndTone();
    disarmTimerEvent();
    // A hang-up in a later wait of the exit dialogue neither writes the log a second time
    // nor saves one the operator declined.
    if (st.logWidth > 0 && !st.logSettled) {
        if (!st.logClosing) appendLogSavedLine();
        saveLogUnattended();
    }
    pitChannel0Mode3();
    leaving = false;
    endProgram();
}
