// The one-line editor behind every prompt. Nothing typed here is keyed, logged or sent.
#include "platform/pc/pc.h"
#include "platform/pc/scan_codes.h"
#include "vorn.h"

namespace {

// Echoes cell by cell, as typed keys are echoed: print would move a whole string that does
// not fit in the rest of the row to the next row, away from the answer it belongs to.
void echo(const std::string& text) {
    for (char c : text)
        print(std::string(1, c));
}

void insertStandardText(int n) {
    const std::string& text = st.standardTexts[n];
    st.lineInput += text;
    echo(text);
}

// Rubs out the character before the cursor. A character written into column 80 leaves the
// cursor reported at column 1 of the next row (or of the same last row, before it scrolls),
// so the place of that character is taken from the cursor as it really stands.
void rubOut() {
    st.lineInput.pop_back();
    CursorPlace here = cursorPlace();
    int row = here.row, col = here.col;
    if (here.wrapPending) {
        col = 80;
    } else if (col > 1) {
        --col;
    } else if (row > 1) {
        --row;
        col = 80;
    } else {
        return;
    }
    locate(row, col);
    print(" ");
    locate(row, col);
}

} // namespace

// Requests received from the network wait behind a prompt, in their places in the queue.
void editLine() {
    st.lineInput.clear();
    CursorPlace start = cursorPlace();
    holdNetworkKeys(true);
    for (;;) {
        waitForKey();
        if (st.keyString.size() == 2) {
            st.keyCode = static_cast<unsigned char>(st.keyString[1]);
            if (int n = scan::functionKeyNumber(st.keyCode))
                showStandardText(n);
            else if (int n = scan::shiftFunctionKeyNumber(st.keyCode))
                insertStandardText(n);
            continue;
        }
        unsigned char c = static_cast<unsigned char>(st.keyString[0]);
        if (c == ctl::kBackSpace) {
            if (!st.lineInput.empty()) rubOut();
        } else if (c == ctl::kEsc) {
            st.keyString.clear();
            st.lineInput.clear();
            break;
        } else if (c == ctl::kEnter) {
            st.keyString.clear();
            break;
        } else {
            print(st.keyString);
            st.lineInput += st.keyString;
        }
    }
    holdNetworkKeys(false);
    upperCaseText(st.lineInput);
    returnTo(start);
    echo(st.lineInput);
}
