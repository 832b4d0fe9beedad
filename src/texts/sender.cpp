// The text sender: a whole text goes character by character through dispatchCharacter,
// exactly as if typed, and the keyboard is looked at between two characters.
#include "edition/edition.h"
#include "platform/platform.h"
#include "vorn.h"

namespace {

int standardTextForShow(int code) {
    if (code >= 59 && code <= 68) return code - 58;
    if (code == 133 || code == 134) return code - 122;
    return 0;
}

int standardTextForSend(int code) {
    if (code >= 84 && code <= 93) return code - 83;
    if (code == 135 || code == 136) return code - 124;
    return 0;
}

struct Sending {
    std::string text;
    bool stop = false;
    bool del = false;
};

// Takes the waiting keys one after the other until none waits or a key's action leaves
// keyString empty.
void pollKeys(Sending& s) {
    for (;;) {
        pollEvents();
        st.keyString = readKey();
        if (st.keyString.empty()) return;
        if (st.keyString.size() == 1) {
            upperCaseKey();
            if (st.keyString[0] == 27) {
                s.stop = true;
                st.keyString.clear();
                return;
            }
            s.text += st.keyString;
            continue;
        }
        st.keyCode = static_cast<unsigned char>(st.keyString[1]);
        int code = st.keyCode;
        if (code == 16) {
            s.stop = true;
            st.keyString.clear();
            return;
        }
        if (code == 48) {
            if (st.beaconOn) {
                stopBeacon();
            } else {
                st.beaconOn = true;
                startBeacon();
            }
            s.stop = true;
            st.keyString.clear();
            return;
        }
        if (code >= 17 && code <= 50) continue;
        if (code == 83) {
            s.del = true;
            continue;
        }
        if (standardTextForShow(code)) {
            showStandardText();
        } else if (int n = standardTextForSend(code)) {
            s.text += st.standardTexts[n];
        } else {
            dispatchExtendedKey();
            if (st.keyString.empty()) return;
        }
    }
}

}  // namespace

void sendString() {
    st.messageId = 6;
    showBottomStatus();
    Sending s;
    s.text = st.sendText;
    st.sendText.clear();
    size_t position = 0;
    while (position < s.text.size()) {
        ++position;
        pollKeys(s);
        if (s.stop) {
            st.keyString.clear();
            s.stop = false;
            break;
        }
        st.keyString = std::string(1, s.text[position - 1]);
        st.keyCode = static_cast<unsigned char>(s.text[position - 1]);
        dispatchCharacter();
        st.keyString.clear();
    }
    st.sendText.clear();
    st.messageId = 7;
    showBottomStatus();
    if (s.del) {
        st.keyCode = 83;
        dispatchExtendedKey();
    }
}

void showStandardText() {
    int n = standardTextForShow(st.keyCode);
    const std::string text = n ? st.standardTexts[n] : std::string();
    CursorPlace here = cursorPlace();
    print(text);
    fineDelay(st.elementTimes.dahMs);
    returnTo(here);
    print(std::string(text.size(), ' '));
    returnTo(here);
}

void sendStandardText() {
    int n = standardTextForSend(st.keyCode);
    if (!n) return;
    st.sendText = st.standardTexts[n];
    if (!st.sendText.empty()) sendString();
}
