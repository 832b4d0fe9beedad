// The text sender: a whole text goes character by character through dispatchCharacter,
// exactly as if typed, and the keyboard is looked at between two characters.
#include <algorithm>
#include <utility>

#include "edition/edition.h"
#include "net/net.h"
#include "platform/pc/pc.h"
#include "platform/pc/scan_codes.h"
#include "vorn.h"

namespace {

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
            if (st.keyString[0] == ctl::kEsc) {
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
        if (code == scan::kAltQ) {
            s.stop = true;
            st.keyString.clear();
            return;
        }
        if (code == scan::kAltB) {
            dispatchAltKey();
            s.stop = true;
            st.keyString.clear();
            return;
        }
        if (code >= scan::kAltW && code <= scan::kAltM) continue;
        if (code == scan::kDel) {
            s.del = true;
            continue;
        }
        if (int shown = scan::functionKeyNumber(code)) {
            showStandardText(shown);
        } else if (int n = scan::shiftFunctionKeyNumber(code)) {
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

void sendString(std::string text) {
    showBottomStatus(BottomField::EscLive);
    Sending s;
    s.text = std::move(text);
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
    showBottomStatus(BottomField::EscIdle);
    if (s.del) {
        st.keyCode = scan::kDel;
        dispatchExtendedKey();
    }
}

void showStandardText(int n) {
    const std::string& text = st.standardTexts[n];
    CursorPlace here = cursorPlace();
    printInPlace(text);
    fineDelay(st.elementTimes.dahMs);
    eraseFlash(here, text);
}

void sendStandardText(int n) {
    if (!st.standardTexts[n].empty()) sendString(st.standardTexts[n]);
}
