// The PC's colour text screen: two pages of 80 x 25 cells, each with its own cursor.
#pragma once

#include <array>
#include <cstdint>

constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr int kScrollRows = 24;  // rows 1..24 scroll; row 25 stays

struct Cell {
    uint8_t ch = ' ';
    uint8_t colour = 7;
    bool operator==(const Cell&) const = default;
};

struct TextPage {
    std::array<std::array<Cell, kCols>, kRows> cells{};
    int row = 1;
    int col = 1;
    bool wrapPending = false;  // written into column 80; the next character starts a new row
};

struct TextScreen {
    std::array<TextPage, 2> pages{};
    int activePage = 0;
    int visiblePage = 0;
    int colour = 7;
    bool cursorVisible = true;
    int cursorFirstLine = 1;
    int cursorLastLine = 12;
    uint64_t changes = 0;  // counts every change, so a display knows when to redraw

    const Cell& at(int page, int row, int col) const { return pages[page].cells[row - 1][col - 1]; }
};

const TextScreen& textScreen();  // the screen as the program has drawn it
