// The text sender: a whole text goes character by character through dispatchCharacter,
// exactly as if typed, and the keyboard is looked at between two characters.
#include <algorithm>

#include "edition/edition.h"
#include "net/net.h"
#include "platform/pc/pc.h"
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
        if (isNetworkKey(st.keyString)) {
            appendNetworkKey(s.text);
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

// A flashed text is printed cell by cell from the cursor, so that it wraps at column 80
// instead of jumping to the next row when it is wider than the rest of the row.
void printInPlace(const std::string& text) {
    for (char c : text)
        print(std::string(1, c));
}

bool movesTheCursorItself(const std::string& text) {
    for (unsigned char c : text)
        if (c == 7 || (c >= 9 && c <= 13) || (c >= 28 && c <= 31)) return true;
    return false;
}

// Erases a flash printed from `from`. When it ran past row 24 the scrolling region moved
// up under it: the blanks go where the text now stands, and the cursor goes back to the
// typing place, which moved up with the region.
void eraseFlash(const CursorPlace& from, const std::string& text) {
    if (movesTheCursorItself(text) || from.row > 24) {
        returnTo(from);
        printInPlace(std::string(text.size(), ' '));
        returnTo(from);
        return;
    }
    long first = (from.row - 1) * 80L + (from.wrapPending ? 80 : from.col - 1);
    long cells = static_cast<long>(text.size());
    long lastRow = cells ? (first + cells - 1) / 80 + 1 : 0;
    long scrolls = std::max(0L, lastRow - 24);
    long start = first - scrolls * 80;
    if (start < 0) {
        cells += start;
        start = 0;
    }
    if (cells > 0) {
        locate(static_cast<int>(start / 80 + 1), static_cast<int>(start % 80 + 1));
        printInPlace(std::string(static_cast<size_t>(cells), ' '));
    }
    CursorPlace back = from;
    back.row = static_cast<int>(std::max(1L, from.row - scrolls));
    returnTo(back);
}

} // namespace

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
        if (networkTextStep(s.text, position)) continue;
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
    printInPlace(text);
    fineDelay(st.elementTimes.dahMs);
    eraseFlash(here, text);
}

void sendStandardText() {
    int n = standardTextForSend(st.keyCode);
    if (!n) return;
    st.sendText = st.standardTexts[n];
    if (!st.sendText.empty()) sendString();
}
