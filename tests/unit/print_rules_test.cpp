// The text screen's print rules, driven through the platform operations on a fresh screen.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/pc.h"
#include "platform/sim/sim.h"

namespace {

class PrintRules : public ::testing::Test {
  protected:
    void SetUp() override { sim::reset(); }

    // Columns count from 1 as in locate(), hence the col - 1. It reads page 0 whichever page is
    // active, so a test of page 1 has to call sim::rowText itself.
    static std::string text(int row, int col, int len) {
        return sim::rowText(row, 0).substr(col - 1, len);
    }
    static void expectCursor(int row, int col) {
        EXPECT_EQ(cursorRow(), row);
        EXPECT_EQ(cursorCol(), col);
    }
    // Rows 1..25 each carry their own row number, so a scroll shows as shifted numbers.
    static void numberRows() {
        // Each row is reached with locate() and printed without a line end, because a line end on
        // row 24 would scroll the numbers already written. The cursor is left on row 25.
        for (int r = 1; r <= 25; ++r) {
            locate(r, 1);
            print("row" + std::to_string(r));
        }
    }
};

TEST_F(PrintRules, WritingColumn80DefersTheWrapUntilTheNextCharacter) {
    locate(5, 1);
    print(std::string(80, 'x'));
    // The cursor is already reported at the start of row 6 although nothing has been written
    // there; wrapPending is what tells this state from a completed wrap.
    expectCursor(6, 1);
    EXPECT_TRUE(cursorPlace().wrapPending);
    EXPECT_EQ(text(6, 1, 1), " ");
    print("y");
    EXPECT_EQ(text(6, 1, 1), "y");
    expectCursor(6, 2);

    locate(8, 1);
    // The line end uses up the pending wrap instead of adding a second move, so "y" belongs on row
    // 9 and not on row 10.
    print(std::string(80, 'x'), true);
    expectCursor(9, 1);
    print("y");
    EXPECT_EQ(text(9, 1, 1), "y") << "a line end after column 80 moves one row, not two";
}

TEST_F(PrintRules, OnlyRows1To24Scroll) {
    numberRows();
    locate(24, 1);
    // Row 24 is the last row that scrolls, so a wrap at once would lose row 1 here. The scroll has
    // to wait for the "y", which then moves the z's up to row 23.
    print(std::string(80, 'z'));
    EXPECT_EQ(text(1, 1, 4), "row1") << "a full row 24 waits for the next character";
    print("y");
    EXPECT_EQ(text(1, 1, 4), "row2");
    EXPECT_EQ(text(23, 1, 3), "zzz");
    EXPECT_EQ(text(24, 1, 2), "y ");
    EXPECT_EQ(text(25, 1, 5), "row25");
    expectCursor(24, 2);

    // A line end with no text scrolls by itself: "y" goes up to row 23 and row 24 comes in blank.
    print("", true);
    EXPECT_EQ(text(1, 1, 4), "row3");
    EXPECT_EQ(text(23, 1, 2), "y ");
    EXPECT_EQ(sim::rowText(24, 0), std::string(80, ' '));
    EXPECT_EQ(text(25, 1, 5), "row25");
}

TEST_F(PrintRules, Row25IsWrittenAfterLocateAndNeverScrolls) {
    numberRows();
    locate(25, 1);
    print(std::string(80, 'b'));
    EXPECT_EQ(sim::rowText(25, 0), std::string(80, 'b'));
    for (int r = 1; r <= 24; ++r)
        EXPECT_EQ(text(r, 1, 3), "row") << r;
    EXPECT_EQ(text(24, 1, 5), "row24");
}

TEST_F(PrintRules, TabWritesBlanksUpToTheNextStop) {
    struct Case {
        // Stops lie at columns 1, 9, 17 and so on to 73. From 73 onward the next would be 81, past
        // the row, so the tab ends at column 1 of row 8.
        int fromCol, row, col;
    } cases[] = {{1, 7, 9}, {2, 7, 9}, {8, 7, 9}, {9, 7, 17}, {73, 8, 1}, {79, 8, 1}, {80, 8, 1}};
    for (const Case& c : cases) {
        sim::reset();
        locate(7, 1);
        // The row is filled first so that the cells the tab blanks can be told from those it
        // leaves alone.
        print(std::string(80, '#'));
        locate(7, c.fromCol);
        print("\t");
        EXPECT_EQ(cursorRow(), c.row) << "from column " << c.fromCol;
        EXPECT_EQ(cursorCol(), c.col) << "from column " << c.fromCol;
        // First column the tab must not touch, or 81 when it ran off the row. From column 2 the
        // end is 9, so 7 blanks cover columns 2 to 8; from 79 the end is 81, so 2 blanks.
        int end = c.row == 7 ? c.col : 81;
        EXPECT_EQ(text(7, c.fromCol, end - c.fromCol), std::string(end - c.fromCol, ' '))
            << "from column " << c.fromCol;
        if (end <= 80) {
            EXPECT_EQ(text(7, end, 1), "#");
        }
    }
}

TEST_F(PrintRules, ControlCodesMoveTheCursor) {
    struct Case {
        int code, fromRow, fromCol, row, col;
    } cases[] = {
        {10, 5, 5, 6, 1}, {13, 5, 5, 6, 1},   {28, 5, 5, 5, 6},   {29, 5, 5, 5, 4},
        {30, 5, 5, 4, 5}, {31, 5, 5, 6, 5},   {29, 5, 1, 5, 1},   {30, 1, 5, 1, 5},
        {11, 9, 9, 1, 1}, {28, 5, 80, 5, 80}, {31, 24, 5, 24, 5},
    };
    for (const Case& c : cases) {
        sim::reset();
        locate(c.fromRow, c.fromCol);
        print(std::string(1, static_cast<char>(c.code)));
        EXPECT_EQ(cursorRow(), c.row) << "code " << c.code;
        EXPECT_EQ(cursorCol(), c.col) << "code " << c.code;
        EXPECT_EQ(sim::rowText(c.fromRow, 0), std::string(80, ' ')) << "code " << c.code;
    }
}

TEST_F(PrintRules, OtherControlCodesShowTheirGlyphs) {
    locate(3, 1);
    std::string codes;
    for (int c : {0, 1, 6, 8, 14, 16, 17, 27, 127, 176, 255})
        codes += static_cast<char>(c);
    print(codes);
    EXPECT_EQ(text(3, 1, static_cast<int>(codes.size())), codes);
    // The bell is sounded, not shown: the cursor must still stand just after the glyphs.
    print("\a");
    EXPECT_EQ(sim::bells(), 1);
    expectCursor(3, static_cast<int>(codes.size()) + 1);
}

TEST_F(PrintRules, FormFeedClearsTheRegionButNotRow25) {
    numberRows();
    // The cursor stands on row 25 at this point, yet rows 1 to 24 are cleared and it goes to the
    // top left.
    print("\f");
    for (int r = 1; r <= 24; ++r)
        EXPECT_EQ(sim::rowText(r, 0), std::string(80, ' ')) << r;
    EXPECT_EQ(text(25, 1, 5), "row25");
    expectCursor(1, 1);
}

TEST_F(PrintRules, AStringThatDoesNotFitStartsOnTheNextRow) {
    // Columns 75 to 80 are six cells. Six characters stay on the row; a seventh sends the whole
    // string to the next row and leaves those cells blank.
    locate(4, 75);
    print("abcdef");
    EXPECT_EQ(text(4, 75, 6), "abcdef") << "exactly the rest of the row fits";
    locate(5, 75);
    print("abcdefg");
    EXPECT_EQ(text(5, 75, 6), "      ");
    EXPECT_EQ(text(6, 1, 7), "abcdefg");
    locate(8, 1);
    print(std::string(85, 'w'));
    EXPECT_EQ(text(8, 1, 80), std::string(80, 'w')) << "from column 1 a long string wraps";
    EXPECT_EQ(text(9, 1, 6), "wwwww ");
}

TEST_F(PrintRules, NumbersAsFieldValuesAndFormattedFigures) {
    struct Case {
        long value;
        const char* format; // nullptr: printed as a field value
        const char* shown;
    } cases[] = {
        {800, nullptr, " 800 "},       {-5, nullptr, "-5 "},   {0, nullptr, " 0 "},
        {100000, nullptr, " 100000 "}, {15, "###.#", " 15.0"}, {995, "###.#", "995.0"},
        {1, "###.#", "  1.0"},         {15, "###", " 15"},     {75, "###", " 75"},
    };
    // A field value has a blank in place of a plus sign and one blank after it. A format sets the
    // width, with the figure to the right: 15 in "###.#" takes five cells, " 15.0".
    for (const Case& c : cases) {
        sim::reset();
        locate(2, 10);
        if (c.format)
            printNumber(static_cast<int>(c.value), c.format);
        else
            printValue(c.value);
        std::string shown = c.shown;
        EXPECT_EQ(text(2, 10, static_cast<int>(shown.size()) + 1), shown + " ") << c.value;
        expectCursor(2, 10 + static_cast<int>(shown.size()));
    }
}

TEST_F(PrintRules, EachPageKeepsItsOwnContentsAndCursor) {
    locate(3, 4);
    print("zero");
    setPages(1, 1);
    expectCursor(1, 1);
    locate(10, 10);
    print("one");
    EXPECT_EQ(sim::rowText(3, 1), std::string(80, ' '));
    setPages(0, 0);
    // Page 0 resumes where "zero" ended, column 4 plus 4 characters, untouched by the printing on
    // page 1.
    expectCursor(3, 8);
    EXPECT_EQ(text(3, 4, 4), "zero");
    EXPECT_EQ(sim::rowText(10, 0), std::string(80, ' '));
    EXPECT_EQ(sim::rowText(10, 1).substr(9, 3), "one");
    clearScreen();
    EXPECT_EQ(sim::rowText(10, 1).substr(9, 3), "one") << "clearing page 0 leaves page 1";
}

TEST_F(PrintRules, ReturningToARecordedPlaceKeepsAPendingWrap) {
    locate(10, 1);
    print(std::string(80, 'a'));
    // The place is taken while the wrap from row 10 is pending. Printing elsewhere must not lose
    // it: "b" has to land on row 11, and the last "a" of row 10 must not be overwritten.
    CursorPlace place = cursorPlace();
    locate(1, 70);
    print("Freq 800 ", true);
    returnTo(place);
    expectCursor(11, 1);
    print("b");
    EXPECT_EQ(text(11, 1, 1), "b");
    EXPECT_EQ(text(10, 80, 1), "a");
}

TEST_F(PrintRules, LocateKeepsAnOmittedRowOrColumn) {
    locate(6, 12);
    // A zero row or column means keep the present one.
    locate(0, 30);
    expectCursor(6, 30);
    locate(9, 0);
    expectCursor(9, 30);
}

// A platform's notice starts on a row of its own, wherever the cursor stands when it
// comes (the operator may be typing), and breaks between words.
TEST_F(PrintRules, ANoticeStartsOnARowOfItsOwnAndBreaksBetweenWords) {
    const std::string notice =
        "Keying stopped: /dev/ttyUSB0 (COM2) failed (Input/output error). Reconnect the "
        "interface and start VORN again.";
    for (size_t typed : {0, 29, 78, 80}) {  // 80: the wrap at column 80 is pending
        sim::reset();
        locate(5, 1);
        print(std::string(typed, 'x'));
        // With nothing typed the cursor is at column 1 and the notice may use row 5. After 80
        // characters the cursor already reports row 6, so the notice must start there and not skip
        // to row 7.
        const int first = typed == 0 ? 5 : 6;
        platformNotice(notice);
        std::string shown;
        // The rows are joined with one blank after their trailing blanks are cut. A word split
        // across two rows would gain a blank and no longer match, and stray text on the third row
        // would show up too.
        for (int r = first; r <= first + 2; ++r) {
            std::string row = sim::rowText(r, 0);
            size_t end = row.find_last_not_of(' ');
            row = end == std::string::npos ? "" : row.substr(0, end + 1);
            if (!row.empty()) shown += (shown.empty() ? "" : " ") + row;
        }
        EXPECT_EQ(shown, notice) << typed << " characters typed";
        EXPECT_EQ(sim::rowText(first, 0).substr(0, 8), "Keying s") << typed;
        if (typed > 0) {
            EXPECT_EQ(sim::rowText(5, 0), std::string(typed, 'x') + std::string(80 - typed, ' '))
                << "the typed text stays as it was";
        }
        EXPECT_EQ(cursorCol(), 1);
    }
}

} // namespace
