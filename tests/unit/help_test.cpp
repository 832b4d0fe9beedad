// The help screen: the 4.0 page 1 with its frame, prompt and bottom line, and the working
// screen untouched afterwards; the 3.4 list drawn over the working screen without a wait.
#include <cstring>

#include "fixture.h"

namespace {

struct Snapshot {
    TextPage page;
    bool cursorVisible;
};

Snapshot snapshotOfPage0() {
    return {sim::screen().pages[0], sim::screen().cursorVisible};
}

class HelpTest : public VornTest {
  protected:
    // The frame of the key list: top border on `top`, sides down to `lastSide`, bottom border.
    void expectFrame(int page, int top, int lastSide, int bottom, int colour) {
        auto ch = [&](int r, int c) { return sim::cell(r, c, page).ch; };
        EXPECT_EQ(ch(top, 11), 218);
        EXPECT_EQ(ch(top, 65), 191);
        EXPECT_EQ(ch(bottom, 11), 192);
        EXPECT_EQ(ch(bottom, 65), 217);
        for (int c = 12; c <= 64; ++c) {
            EXPECT_EQ(ch(top, c), 196) << c;
            EXPECT_EQ(ch(bottom, c), 196) << c;
        }
        for (int r = top + 1; r <= lastSide; ++r) {
            EXPECT_EQ(ch(r, 11), 179) << r;
            EXPECT_EQ(ch(r, 65), 179) << r;
            EXPECT_EQ(sim::cell(r, 11, page).colour, colour) << r;
            for (int c = 1; c <= 10; ++c)
                EXPECT_EQ(ch(r, c), ' ') << r << "," << c;
            for (int c = 66; c <= 80; ++c)
                EXPECT_EQ(ch(r, c), ' ') << r << "," << c;
        }
        EXPECT_EQ(sim::cell(top, 11, page).colour, colour);
        EXPECT_EQ(sim::cell(bottom, 65, page).colour, colour);
    }

    // Row i of the key list on screen row i + 2: inside the frame a blank, the key from
    // column 13 and the meaning from column 38, each in the row's colour (3 and 9 by turns).
    void expectRows(int page, int count) {
        for (int i = 1; i <= count; ++i) {
            const HelpRow& h = edition->helpRows[i - 1];
            const size_t keyLength = std::strlen(h.key), meaningLength = std::strlen(h.meaning);
            const int r = i + 2;
            ASSERT_LE(keyLength, 24u) << r;
            ASSERT_LE(meaningLength, 27u) << r;
            EXPECT_EQ(rowAt(r, 12, 53, page), " " + std::string(h.key) +
                                                  std::string(25 - keyLength, ' ') + h.meaning +
                                                  std::string(27 - meaningLength, ' '))
                << r;
            const int colour = i % 2 == 1 ? 3 : 9;
            for (int c = 13; c < 13 + static_cast<int>(keyLength); ++c)
                EXPECT_EQ(sim::cell(r, c, page).colour, colour) << r << "," << c;
            for (int c = 38; c < 38 + static_cast<int>(meaningLength); ++c)
                EXPECT_EQ(sim::cell(r, c, page).colour, colour) << r << "," << c;
        }
    }
};

TEST_F(HelpTest, Page1WhileWaiting) {
    startUpOnly();
    press({"a", "b"});
    std::string row25 = row(25);
    press({keys::alt('h')}); // the help now waits for its key
    EXPECT_EQ(sim::screen().visiblePage, 1);
    EXPECT_EQ(sim::screen().activePage, 1);
    EXPECT_FALSE(sim::screen().cursorVisible);
    const std::string prompt = edition->helpPrompt;
    ASSERT_LE(prompt.size(), 80u);
    EXPECT_EQ(row(1), prompt + std::string(80 - prompt.size(), ' '));
    for (int c = 1; c <= static_cast<int>(prompt.size()); ++c)
        EXPECT_EQ(colourAt(1, c), 14) << c;
    expectFrame(1, 2, 23, 24, st.normalColour);
    EXPECT_EQ(rowAt(2, 1, 10), std::string(10, ' '));
    ASSERT_EQ(st.helpRowCount, 21);
    expectRows(1, 21); // the rows fill the frame
    EXPECT_EQ(rowAt(23, 12, 53), std::string(53, ' ')); // row 21 shows empty
    EXPECT_EQ(row(25), row25);
    EXPECT_EQ(rowAt(25, 52, 6), "RX/TX ");
}

TEST_F(HelpTest, KeyClosingTheHelpIsNotSentEchoedOrLogged) {
    startUpOnly();
    st.logWidth = 60;
    press({"a", "b"});
    Snapshot before = snapshotOfPage0();
    std::string logged = st.logBuffer;
    sim::clearRecords();
    press({keys::alt('h'), "a"});
    EXPECT_EQ(sim::screen().visiblePage, 0);
    EXPECT_EQ(sim::screen().activePage, 0);
    EXPECT_TRUE(sim::screen().pages[0].cells == before.page.cells);
    EXPECT_EQ(sim::screen().pages[0].row, before.page.row);
    EXPECT_EQ(sim::screen().pages[0].col, before.page.col);
    EXPECT_EQ(sim::screen().pages[0].wrapPending, before.page.wrapPending);
    EXPECT_TRUE(sim::screen().cursorVisible);
    EXPECT_EQ(st.logBuffer, logged);
    for (const sim::PortWrite& w : sim::portWrites())
        EXPECT_FALSE(w.port == st.keyingPort && (w.value & st.keyingMask)) << w.at;
    // Typing goes on where it stood.
    press({"c"});
    EXPECT_EQ(rowAt(3, 1, 4), "ABC ");
}

TEST_F(HelpTest, SoundOffShowsNoSndAndTheFrameInTheAccentColour) {
    startUpOnly();
    st.accentColour = 12;
    press({keys::kIns});
    press({keys::alt('h')});
    EXPECT_EQ(rowAt(25, 52, 6, 1), "No Snd");
    EXPECT_EQ(colourAt(25, 52, 1), 12);
    expectFrame(1, 2, 23, 24, 12);
    EXPECT_EQ(colourAt(1, 1, 1), 14);
}

TEST_F(HelpTest, Edition34DrawsOverTheWorkingScreenWithoutAWait) {
    for (const Edition* e : {&kEdition34E, &kEdition34S}) {
        SCOPED_TRACE(e->version);
        useEdition(*e);
        startUpOnly();
        std::string row1 = row(1), row25 = row(25);
        press({keys::alt('h'), "e"}); // the key after Alt/H is typed, not taken by the help
        EXPECT_EQ(sim::screen().visiblePage, 0);
        expectFrame(0, 2, 22, 23, st.accentColour); // the colour of TX mode, in force
        expectRows(0, 20);
        EXPECT_EQ(row(1), row1);
        EXPECT_EQ(row(25), row25);
        EXPECT_EQ(rowAt(24, 1, 2), "E ");
        EXPECT_EQ(cursorRow(), 24);
        EXPECT_EQ(cursorCol(), 2);
        for (int r = 1; r <= 25; ++r)
            EXPECT_EQ(row(r, 1), std::string(80, ' ')) << r;
    }
}

} // namespace
