// The help screen: the framed key list, on page 1 until a key in 4.0, over the working
// screen without a wait in 3.4.
#include "edition/edition.h"
#include "platform/pc/pc.h"
#include "vorn.h"

namespace {

constexpr char kVertical = '\xB3';
constexpr char kHorizontal = '\xC4';

// The corners land in columns 11 and 65 (11 + 1 + 53 = 65), matching the sides that drawFrame
// draws.
void border(int row, char left, char right) {
    locate(row, 11);
    print(std::string(1, left) + std::string(53, kHorizontal) + right + std::string(9, ' '));
}

void drawFrame(int lastSideRow, int bottomRow) {
    locate(2, 1);
    print(std::string(80, ' '));
    for (int row = 2; row <= lastSideRow; ++row) {
        locate(row, 1);
        print(std::string(10, ' ') + kVertical + std::string(69, ' '));
        locate(row, 65);
        print(std::string(1, kVertical));
    }
    // Drawn after the sides, because the loop also puts side characters in row 2, which the top
    // border must replace.
    border(2, '\xDA', '\xBF');
    border(bottomRow, '\xC0', '\xD9');
}

void drawRows() {
    for (int i = 1; i <= st.helpRowCount; ++i) {
        setColour(i % 2 == 1 ? 3 : 9);
        // Entry 1 goes to row 3, just under the top border.
        locate(i + 2, 13);
        print(st.helpRows[i - 1].key);
        locate(i + 2, 38);
        print(st.helpRows[i - 1].meaning);
    }
}

} // namespace

void loadHelpRows() {
    st.helpRows = edition->helpRows;
    // This count is the only bound drawRows has on the list.
    st.helpRowCount = edition->helpRowCount;
}

void showHelp() {
    if (!edition->helpOnSecondPage) {
        drawFrame(22, 23);
        drawRows();
        locate(24, 1);
        return;
    }
    setPages(1, 1);
    clearScreen();
    showTopStatus(TopField::HelpPrompt);
    computeElementTimes();
    // Must precede the frame: it blanks rows 23 and 24, where the last sides and the bottom border
    // go.
    redrawBottomRow();
    drawFrame(23, 24);
    drawRows();
    setCursor(false);
    waitForOperatorKey();
    setCursor(true);
    setPages(0, 0);
}
