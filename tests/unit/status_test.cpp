// The three field procedures: where they leave the cursor, and selectors they do not know.
#include <string>
#include <vector>

#include "fixture.h"

namespace {

class Status : public VornTest {
  protected:
    // GoogleTest calls the most derived SetUp, so the base version has to be called here by hand.
    // It comes first because startUpOnly() works on the state it prepares.
    void SetUp() override {
        VornTest::SetUp();
        startUpOnly();
    }
};

// The captureless lambdas convert to plain function pointers, which lets procedures with different
// enum parameters share one table and take raw selector numbers.
TEST_F(Status, TopAndBottomFieldsPutTheCursorBackWhereItWas) {
    struct Case {
        void (*procedure)(int);
        const char* name;
        std::vector<int> ids;
    } cases[] = {
        {[](int id) { showTopStatus(static_cast<TopField>(id)); }, "showTopStatus",
         {1, 2, 3, 4, 5, 6}},
        {[](int id) { showBottomStatus(static_cast<BottomField>(id)); }, "showBottomStatus",
         {1, 2, 3, 4, 5, 6, 7, 10, 13, 73, 74}},
    };
    for (const Case& c : cases) {
        for (int id : c.ids) {
            for (bool pendingWrap : {false, true}) {
                locate(12, pendingWrap ? 1 : 33);
                // Eighty characters from column 1 fill the row exactly, so the cursor is left with
                // a wrap pending instead of moving to row 13.
                if (pendingWrap) print(std::string(80, 'p'));
                CursorPlace before = cursorPlace();
                c.procedure(id);
                CursorPlace after = cursorPlace();
                EXPECT_EQ(after.row, before.row) << c.name << " " << id;
                EXPECT_EQ(after.col, before.col) << c.name << " " << id;
                // Row and column alone cannot show a lost pending wrap: the cursor could be back
                // in place and the next character would still land elsewhere.
                EXPECT_EQ(after.wrapPending, before.wrapPending) << c.name << " " << id;
            }
        }
    }
}

TEST_F(Status, UnlistedSelectorsDrawNothing) {
    struct Case {
        void (*procedure)(int);
        const char* name;
        int ids[5];
    } cases[] = {
        {[](int id) { showTopStatus(static_cast<TopField>(id)); }, "showTopStatus",
         {0, 7, 10, -1, 255}},
        {[](int id) { showPrompt(static_cast<Prompt>(id)); }, "showPrompt", {1, 2, 6, 12, -3}},
        {[](int id) { showBottomStatus(static_cast<BottomField>(id)); }, "showBottomStatus",
         {0, 8, 9, 11, 75}},
    };
    for (const Case& c : cases) {
        for (int id : c.ids) {
            locate(9, 17);
            // A colour unlike the 7 and 14 that the prompt tests below expect, so a procedure that
            // sets its colour before rejecting the selector is noticed.
            setColour(5);
            // Held by value, so that drawing done by the call cannot alter the picture it is
            // compared with.
            TextScreen before = sim::screen();
            c.procedure(id);
            const TextScreen& after = sim::screen();
            for (int p = 0; p < 2; ++p) {
                EXPECT_TRUE(after.pages[p].cells == before.pages[p].cells) << c.name << " " << id;
                EXPECT_EQ(after.pages[p].row, before.pages[p].row) << c.name << " " << id;
                EXPECT_EQ(after.pages[p].col, before.pages[p].col) << c.name << " " << id;
            }
            EXPECT_EQ(after.colour, 5) << c.name << " " << id;
            EXPECT_EQ(after.cursorVisible, before.cursorVisible) << c.name << " " << id;
        }
    }
}

// The expected column equals the length of the text, because the default answer is its last
// character: 45 for the Y of selector 5, 40 for the N of selector 8.
TEST_F(Status, ExitQuestionsLeaveTheCursorOnTheDefaultAnswer) {
    struct Case {
        int id;
        std::string text;
        int col;
    } cases[] = {
        {5, "Do you want to save log file?     < Y / N > Y", 45},
        {8, "Do you want to leave VORN ?  < Y / N > N", 40},
    };
    for (const Case& c : cases) {
        locate(5, 5);
        showPrompt(static_cast<Prompt>(c.id));
        EXPECT_EQ(rowAt(24, 1, static_cast<int>(c.text.size())), c.text);
        EXPECT_EQ(cursorRow(), 24);
        EXPECT_EQ(cursorCol(), c.col);
        // Screen columns count from 1 and string positions from 0, so column 45 is compared with
        // position 44.
        EXPECT_EQ(rowAt(24, c.col, 1), c.text.substr(c.col - 1, 1));
        EXPECT_EQ(currentColour(), 14);
    }
}

TEST_F(Status, SaveMessagesOnRows7And8) {
    struct Case {
        int id;
        std::string row7, row8;
    } cases[] = {
        {9, "Log NOT saved. Wrong directory path in CFG file",
         "To save on A: instead: Put in a disk an press Enter! "},
        {10, "Log NOT saved. Check your CFG file for a correct directory path.", ""},
        {7, "Log saved", ""},
        {11, "Log saved on A:", ""},
    };
    for (const Case& c : cases) {
        // A fresh simulator and station for each selector keep one message from showing through in
        // the next case.
        sim::reset();
        resetStation();
        startUpOnly();
        locate(8, 1);
        // Row 8 starts full of 'o', so the 53-character second line of selector 9 passes if the 27
        // columns after it were blanked too.
        print(std::string(80, 'o'));
        // Hidden beforehand, so a visible cursor after selector 9 must come from the prompt
        // itself.
        setCursor(false);
        showPrompt(static_cast<Prompt>(c.id));
        std::string what = "selector " + std::to_string(c.id);
        EXPECT_EQ(row(7), c.row7 + std::string(80 - c.row7.size(), ' ')) << what;
        // Row 8 and the cursor are compared for selector 9 alone; the empty row8 strings of the
        // other cases are placeholders.
        if (c.id == 9) {
            EXPECT_EQ(row(8), c.row8 + std::string(80 - c.row8.size(), ' ')) << what;
            EXPECT_TRUE(sim::screen().cursorVisible) << what;
        }
        EXPECT_EQ(currentColour(), 7) << what;
        EXPECT_EQ(colourAt(7, 1), 7) << what;
    }
}

// Characters per minute are five times the speed: 15 gives 75 and 199 gives 995. At 199 the third
// digit takes the blank after "Wpm", so the rest of the line does not shift.
TEST_F(Status, BottomLineOfEachEdition) {
    struct Case {
        const Edition* edition;
        int wpm;
        std::string line;
    } cases[] = {
        {&kEdition40E, 15,
         "Wpm 15.0 (chr:s/min  75.0) < Left Home Right > Del RX/TX  Alt/F File  Esc  STOP"},
        {&kEdition34E, 15,
         "Wpm 15.0 (chr:s/min  75.0) < Left Home Right > Del RX/TX  Alt/F File  Esc  STOP"},
        {&kEdition34S, 15,
         "Wpm 15   (Tkn/min    75 ) < V-pil Home H-pil > Del  RX/TX  Alt/F File  Esc STOPP"},
        {&kEdition34S, 199,
         "Wpm199   (Tkn/min   995 ) < V-pil Home H-pil > Del  RX/TX  Alt/F File  Esc STOPP"},
    };
    for (const Case& c : cases) {
        useEdition(*c.edition);
        // Start-up runs again after the edition is chosen, since SetUp() already ran it before
        // this choice.
        startUpOnly();
        st.currentWpm = static_cast<int16_t>(c.wpm);
        showBottomStatus(BottomField::Speed);
        // Cut to the expected length: the 40E and 34E lines have 79 characters, which leaves
        // column 80 unchecked there.
        std::string shown = row(25).substr(0, c.line.size());
        EXPECT_EQ(shown, c.line) << c.edition->deliverable << " " << c.wpm;
    }
}

TEST_F(Status, LockedKeyFieldIsErasedByField3) {
    showTopStatus(TopField::LockedKey);
    EXPECT_EQ(rowAt(1, 50, 18), "LOCKED KEY - Alt/L");
    showTopStatus(TopField::LockedKeyErased);
    // The blanked stretch runs from column 36 to 69. It covers the lock text at 50 to 67 and also
    // columns 39 to 47, where the next test expects "Log is ON", but stops just short of the pitch
    // at 70.
    EXPECT_EQ(rowAt(1, 36, 34), std::string(34, ' '));
    EXPECT_EQ(rowAt(1, 70, 9), "Freq 800 ");
}

TEST_F(Status, RowOneWithLogLockAndAFiveDigitPitch) {
    for (int id : {5, 2}) {
        showTopStatus(static_cast<TopField>(id));
    }
    st.toneHz = 20000;
    setToneFrequency();
    // The pieces fill the row exactly: "Freq 20000 " takes columns 70 to 80, so a five-digit pitch
    // is the widest that fits with its trailing blank.
    EXPECT_EQ(row(1), "Welcome to VORN Vers. 4.0 by QX6ZRV   Log is ON  LOCKED KEY - Alt/L  "
                      "Freq 20000 ");
}

} // namespace
