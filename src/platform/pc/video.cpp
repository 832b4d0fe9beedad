// The text screen with the PC's print rules: scrolling region rows 1..24, row 25 outside it,
// deferred wrap at column 80, tab stops every eight columns, and the "does not fit" rule.
#include <algorithm>
#include <cstdio>

#include "platform/backend.h"
#include "platform/pc/pc.h"
#include "platform/pc/video.h"

namespace {

TextScreen screen;

TextPage& page() { return screen.pages[screen.activePage]; }

void blankRow(TextPage& p, int row) {
    for (Cell& c : p.cells[row - 1]) c = Cell{};
}

// Index r is row r + 1, so rows 2..24 move up one and row 24 is left blank. The cursor is not
// moved, and row 25 keeps its text.
void scrollRegion(TextPage& p) {
    for (int r = 1; r < kScrollRows; ++r) p.cells[r - 1] = p.cells[r];
    blankRow(p, kScrollRows);
}

void newLine(TextPage& p) {
    p.wrapPending = false;
    p.col = 1;
    if (p.row < kScrollRows)
        ++p.row;
    else if (p.row == kScrollRows)
        scrollRegion(p);
    else
        p.row = kScrollRows;  // row 25 never scrolls; output carries on in the region
}

// Waiting until the next glyph lets a full 80-column line stand in row 24 without scrolling the
// region at once.
void resolveWrap(TextPage& p) {
    if (p.wrapPending) newLine(p);
}

void putGlyph(TextPage& p, uint8_t ch) {
    resolveWrap(p);
    p.cells[p.row - 1][p.col - 1] = Cell{ch, static_cast<uint8_t>(screen.colour)};
    if (p.col == kCols)
        p.wrapPending = true;
    else
        ++p.col;
}

void putCharacter(TextPage& p, uint8_t ch) {
    switch (ch) {
    case 7: backend::bell(); break;
    case 9:
        // At least one space is written: column 10 goes on to 17. From column 73 the eighth space
        // lands in column 80, where the column stops advancing; the wrapPending test ends the loop
        // there, before it runs on into the next row.
        do putGlyph(p, ' ');
        while (!p.wrapPending && (p.col - 1) % 8 != 0);
        break;
    // Either code alone gives a whole new line, so CR followed by LF moves down two rows. After a
    // full row, newLine clears the pending wrap, so one CR moves down just one.
    case 10:
    case 13: newLine(p); break;
    case 11:
        p.row = 1;
        p.col = 1;
        p.wrapPending = false;
        break;
    // Blanks the scrolling region and leaves row 25 alone, unlike clearScreen.
    case 12:
        for (int r = 1; r <= kScrollRows; ++r) blankRow(p, r);
        p.row = 1;
        p.col = 1;
        p.wrapPending = false;
        break;
    case 28:
        resolveWrap(p);
        p.col = std::min(p.col + 1, kCols);
        break;
    case 29:
        resolveWrap(p);
        p.col = std::max(p.col - 1, 1);
        break;
    case 30:
        resolveWrap(p);
        p.row = std::max(p.row - 1, 1);
        break;
    case 31:
        resolveWrap(p);
        if (p.row < kScrollRows) ++p.row;
        break;
    default: putGlyph(p, ch);
    }
}

}  // namespace

const TextScreen& textScreen() { return screen; }

void resetTextScreen() { screen = TextScreen{}; }

void clearScreen() {
    TextPage& p = page();
    for (int r = 1; r <= kRows; ++r) blankRow(p, r);
    p.row = 1;
    p.col = 1;
    p.wrapPending = false;
    ++screen.changes;
}

// Reports where the next glyph will land, not the stored place: with a wrap pending, row 10 reads
// as 11, and rows 24 and 25 both read as 24.
int cursorRow() {
    const TextPage& p = page();
    if (!p.wrapPending) return p.row;
    return p.row < kScrollRows ? p.row + 1 : kScrollRows;
}

int cursorCol() { return page().wrapPending ? 1 : page().col; }

// Zero or less keeps that coordinate as cursorRow and cursorCol report it. Both are read before
// the pending wrap is dropped: after a full row 10, locate(0, 5) goes to row 11, column 5.
void locate(int row, int col) {
    int r = row > 0 ? row : cursorRow();
    int c = col > 0 ? col : cursorCol();
    TextPage& p = page();
    p.row = std::clamp(r, 1, kRows);
    p.col = std::clamp(c, 1, kCols);
    p.wrapPending = false;
    ++screen.changes;
}

// The stored place with its pending wrap, so that returnTo can restore a cursor waiting at column
// 80, which cursorRow and cursorCol would report as the next row.
CursorPlace cursorPlace() {
    const TextPage& p = page();
    return {p.row, p.col, p.wrapPending};
}

void returnTo(const CursorPlace& place) {
    TextPage& p = page();
    p.row = std::clamp(place.row, 1, kRows);
    p.col = std::clamp(place.col, 1, kCols);
    p.wrapPending = place.wrapPending;
    ++screen.changes;
}

// A negative scan line leaves that edge of the cursor as it was.
void setCursor(bool visible, int firstScanLine, int lastScanLine) {
    screen.cursorVisible = visible;
    if (firstScanLine >= 0) screen.cursorFirstLine = firstScanLine;
    if (lastScanLine >= 0) screen.cursorLastLine = lastScanLine;
    ++screen.changes;
}

void setColour(int fg) { screen.colour = fg & 15; }

int currentColour() { return screen.colour; }

// Text too long for the rest of the row starts a new one: at column 70 eleven characters fit and
// twelve do not. From column 1 longer text simply wraps. The length counts control characters too.
void print(const std::string& text, bool newline) {
    TextPage& p = page();
    int col = cursorCol();
    if (col != 1 && static_cast<int>(text.size()) > kCols + 1 - col) newLine(p);
    for (char c : text) putCharacter(p, static_cast<uint8_t>(c));
    if (newline) newLine(p);
    ++screen.changes;
}

// The sign place is a blank for zero and above, and a blank follows: 5 prints as " 5 ", -5 as "-5
// ".
void printValue(long value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c%ld ", value < 0 ? '-' : ' ', value < 0 ? -value : value);
    print(buf);
}

// Only the format's length and the places after its dot count: "##.#" gives width 4 and one
// decimal, so 7 prints as " 7.0".
void printNumber(int value, const char* format) {
    std::string f(format);
    size_t dot = f.find('.');
    int decimals = dot == std::string::npos ? 0 : static_cast<int>(f.size() - dot - 1);
    int width = static_cast<int>(f.size());
    char buf[48];
    std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, static_cast<double>(value));
    std::string s(buf);
    if (static_cast<int>(s.size()) > width) s = "%" + s;  // BASIC marks a figure too wide
    print(s);
}

void setPages(int activePage, int visiblePage) {
    screen.activePage = activePage & 1;
    screen.visiblePage = visiblePage & 1;
    ++screen.changes;
}

// On a row of its own, word by word, so that a word that does not fit the row starts the
// next one: a notice that comes while the operator types is not run into the typed text.
void platformNotice(const std::string& text) {
    int colour = screen.colour;
    setColour(12);
    if (cursorCol() != 1) newLine(page());
    bool first = true;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = std::min(text.find(' ', pos), text.size());
        std::string word = text.substr(pos, end - pos);
        pos = end + 1;
        if (word.empty()) continue;
        if (!first && cursorCol() != 1) {
            // The blank joins the word so that print measures both together. At column 75 a word
            // of five just fits, with the blank in 75 and the word in 76..80.
            if (cursorCol() + static_cast<int>(word.size()) <= kCols)
                word = " " + word;
            else
                newLine(page());
        }
        print(word);
        first = false;
    }
    print("", true);
    setColour(colour);
}
