#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/pc/video.h"
#include "platform/linux/linux.h"

namespace {

void put(TextScreen& s, int page, int row, int col, const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        s.pages[page].cells[row - 1][col - 1 + i].ch = static_cast<uint8_t>(bytes[i]);
}

// The screen left in the terminal at the end is text only: a control code written by a
// file or configuration shows as its glyph and never reaches the terminal as a byte.
TEST(FinalScreen, IsTheVisiblePageAsGlyphs) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    TextScreen s;
    put(s, 0, 1, 1, "page zero");
    put(s, 1, 1, 1,
        "\x1b[2J\x07\x9b"
        "31m");
    put(s, 1, 3, 5, "\xda\xc4\xbf \x8e\x99 \x01");
    s.visiblePage = 1;
    EXPECT_EQ(displayFinalText(s), "\u2190[2J\u2022\u00a231m\n"
                                   "\n"
                                   "    \u250c\u2500\u2510 \u00c4\u00d6 \u263a\n");
    s.visiblePage = 0;
    EXPECT_EQ(displayFinalText(s), "page zero\n");
}

} // namespace
