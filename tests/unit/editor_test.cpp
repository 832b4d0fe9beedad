// The line editor: what the answer holds, and what the echo leaves on the screen.
#include "fixture.h"

namespace {

class EditorTest : public VornTest {
  protected:
    void SetUp() override {
        VornTest::SetUp();
        startUpOnly();
        st.standardTexts[1] = "CQ";
        st.standardTexts[3] = "XYZ";
        st.standardTexts[11] = "ELEVEN";
    }

    // Prints a prompt at (row, 1) and edits the answer typed with the given keys.
    void edit(const std::vector<std::string>& ks, int row = 10, const char* prompt = "Name? ") {
        locate(row, 1);
        print(prompt);
        double t = sim::nowMs();
        for (size_t i = 0; i < ks.size(); ++i)
            sim::keyAt(t + i, ks[i]);
        editLine();
    }
};

using namespace keys;

TEST_F(EditorTest, AnswerForEachKindOfKey) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        std::string answer;
    };
    const Case cases[] = {
        {"Enter alone", {kEnter}, ""},
        {"Esc alone", {kEsc}, ""},
        {"Esc after typing", {"a", "b", kEsc}, ""},
        {"letters upper-cased", {"a", "b", "c", kEnter}, "ABC"},
        {"accented letter upper-cased", {"\x84", kEnter}, "\x8E"},
        {"BackSpace on an empty answer", {kBackSpace, kBackSpace, "x", kEnter}, "X"},
        {"BackSpace takes the last", {"a", "b", kBackSpace, "c", kEnter}, "AC"},
        {"standard text inserted", {shiftF(1), "x", kEnter}, "CQX"},
        {"Shift+F11 inserts text 11", {shiftF(11), kEnter}, "ELEVEN"},
        {"inserted text rubbed out", {shiftF(1), kBackSpace, kBackSpace, kBackSpace, kEnter}, ""},
        {"empty standard text", {shiftF(5), kBackSpace, "a", kEnter}, "A"},
        {"F-keys only flash", {"a", f(1), f(3), f(11), f(12), kEnter}, "A"},
        {"other extended keys ignored",
         {kUp, kDown, kLeft, kRight, kHome, kEnd, kIns, kDel, alt('x'), alt('f'), alt('h'),
          alt('l'), alt('b'), "z", kEnter},
         "Z"},
        {"control characters kept", {"\t", ctrl('a'), kEnter}, "\t\x01"},
    };
    for (const Case& c : cases) {
        edit(c.keys);
        EXPECT_EQ(st.lineInput, c.answer) << c.what;
        EXPECT_EQ(st.keyString, "") << c.what;
    }
}

TEST_F(EditorTest, EnterOverwritesTheEchoWithCapitalsAndLeavesTheCursorBehind) {
    edit({"a", "b", "c", kEnter});
    EXPECT_EQ(rowAt(10, 1, 10), "Name? ABC ");
    EXPECT_EQ(cursorRow(), 10);
    EXPECT_EQ(cursorCol(), 10);
}

TEST_F(EditorTest, EscLeavesTheEchoAsTypedAndTheCursorAtTheStart) {
    edit({"a", "b", "c", kEsc});
    EXPECT_EQ(rowAt(10, 1, 10), "Name? abc ");
    EXPECT_EQ(cursorRow(), 10);
    EXPECT_EQ(cursorCol(), 7);
}

TEST_F(EditorTest, BackSpaceNeverRubsOutThePrompt) {
    edit({kBackSpace, "a", kBackSpace, kBackSpace, kBackSpace, kEnter});
    EXPECT_EQ(rowAt(10, 1, 8), "Name?   ");
    EXPECT_EQ(cursorCol(), 7);
}

TEST_F(EditorTest, InsertedTextIsEchoedAndRubbedOutOnTheScreen) {
    edit({shiftF(1), "a", kBackSpace, kBackSpace, kEsc});
    EXPECT_EQ(rowAt(10, 1, 10), "Name? C   ");
}

TEST_F(EditorTest, FlashedTextIsErased) {
    edit({"a", f(3), kEsc});
    EXPECT_EQ(rowAt(10, 1, 12), "Name? a     ");
}

// The echo wraps as print does; BackSpace follows it back onto the row above. Every
// other cell holds a dot, so a blank in the wrong place shows.
TEST_F(EditorTest, BackSpaceAfterTheEchoWrapped) {
    struct Case {
        int row;
        std::vector<std::string> keys;
        int lastRow; // row of the answer's start after any scrolling
    };
    const std::string prompt(77, '>');
    const Case cases[] = {
        // d wrapped to the next row; two rub-outs take d and c
        {5, {"a", "b", "c", "d", kBackSpace, kBackSpace, kEsc}, 5},
        // c written into column 80 of the last scrolling row, no scroll yet
        {24, {"a", "b", "c", kBackSpace, kEsc}, 24},
        // d scrolled the region; c now stands on row 23
        {24, {"a", "b", "c", "d", kBackSpace, kBackSpace, kEsc}, 23},
    };
    for (const Case& c : cases) {
        for (int r = 1; r <= 24; ++r) {
            locate(r, 1);
            print(std::string(80, '.'));
        }
        edit(c.keys, c.row, prompt.c_str());
        EXPECT_EQ(row(c.lastRow), prompt + "ab ") << "row " << c.row;
        EXPECT_EQ(rowAt(c.lastRow - 1, 80, 1), ".") << "row " << c.row;
        if (c.row == 5) {
            EXPECT_EQ(rowAt(c.lastRow + 1, 1, 2), " .") << "row " << c.row;
        }
    }
}

TEST_F(EditorTest, TypingAfterRubOutAtTheRowEndContinuesInColumn80) {
    edit({"a", "b", "c", kBackSpace, "x", kEsc}, 24, std::string(77, '>').c_str());
    EXPECT_EQ(rowAt(24, 78, 3), "abx");
}

// Texts longer than the rest of the row stay with the answer: the inserted text and the
// final re-print wrap at column 80 like the typed echo instead of jumping to the next row.
TEST_F(EditorTest, LongAnswersStayInPlace) {
    st.standardTexts[2] = "cq de qx6zrv";
    const std::string prompt(70, '>');
    edit({"a", "b", shiftF(2), kEnter}, 10, prompt.c_str());
    EXPECT_EQ(st.lineInput, "ABCQ DE QX6ZRV");
    EXPECT_EQ(row(10), prompt + "ABCQ DE QX");
    EXPECT_EQ(rowAt(11, 1, 5), "6ZRV ");
    EXPECT_EQ(cursorRow(), 11);
    EXPECT_EQ(cursorCol(), 5);
}

} // namespace
