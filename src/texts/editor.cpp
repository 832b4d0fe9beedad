// The one-line editor behind every prompt. Nothing typed here is keyed, logged or sent.
#include "platform/platform.h"
#include "vorn.h"

namespace {

const std::string& standardText(int n) {
    static const std::string none;
    return n >= 1 && n <= 12 ? st.standardTexts[n] : none;
}

void insertStandardText(int n) {
    const std::string& text = standardText(n);
    st.lineInput += text;
    print(text);
}

// Rubs out the character before the cursor; in column 1 that is the end of the row above,
// where a long answer wrapped.
void rubOut(int row, int col) {
    st.lineInput.pop_back();
    if (col > 1) {
        locate(row, col - 1);
        print(" ");
        locate(row, col - 1);
    } else if (row > 1) {
        locate(row - 1, 80);
        print(" ");
        locate(row - 1, 80);
    }
}

}  // namespace

void editLine() {
    st.lineInput.clear();
    CursorPlace start = cursorPlace();
    for (;;) {
        waitForKey();
        int row = cursorRow(), col = cursorCol();
        if (st.keyString.size() == 2) {
            st.keyCode = static_cast<unsigned char>(st.keyString[1]);
            int code = st.keyCode;
            if ((code >= 59 && code <= 68) || code == 133 || code == 134)
                showStandardText();
            else if (code >= 84 && code <= 93)
                insertStandardText(code - 83);
            else if (code == 135 || code == 136)
                insertStandardText(code - 124);
            continue;
        }
        unsigned char c = static_cast<unsigned char>(st.keyString[0]);
        if (c == 8) {
            if (!st.lineInput.empty()) rubOut(row, col);
        } else if (c == 27) {
            st.keyString.clear();
            st.lineInput.clear();
            break;
        } else if (c == 13) {
            st.keyString.clear();
            break;
        } else {
            print(st.keyString);
            st.lineInput += st.keyString;
        }
    }
    upperCaseText(st.lineInput);
    returnTo(start);
    print(st.lineInput);
}
