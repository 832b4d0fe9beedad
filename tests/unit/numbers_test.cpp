// Numbers as configuration items and prompt answers are read, and their rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vorn.h"

namespace {

// Reading stops at the first character that cannot carry the number on, so "1.5e" gives 1.5 and
// "4x" gives 4. Text with no leading number gives 0, and an exponent out of range is held at 1e308
// with its sign.
TEST(Numbers, TheNumberATextBeginsWith) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"15", 15}, {"  800 Hz", 800}, {"-3.5", -3.5},     {"+7", 7},     {".5", 0.5},
        {"1.", 1},  {"1e3", 1000},     {"2E-1", 0.2},      {"1.5e", 1.5}, {"4x", 4},
        {"abc", 0}, {"", 0},           {"   ", 0},         {"-", 0},      {".", 0},
        {"# 9", 0}, {"1e400", 1e308},  {"-1e400", -1e308},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(leadingNumber(c.text), c.value) << c.text;
}

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4. The fit is judged after rounding, so
// -32768.5 still fits while 32767.5 does not and is clamped.
TEST(Numbers, RoundingToSixteenBits) {
    struct Case {
        double value;
        int16_t rounded;
        bool fits;
    } cases[] = {
        {2.5, 2, true},          {3.5, 4, true},          {-2.5, -2, true},
        {4.5, 4, true},          {5.5, 6, true},          {0.4999, 0, true},
        {32767.4, 32767, true},  {32767.5, 32767, false}, {-32768.5, -32768, true},
        {-32769, -32768, false}, {40000, 32767, false},   {NAN, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roundToInt16(c.value), c.rounded) << c.value;
        EXPECT_EQ(roundsIntoInt16(c.value), c.fits) << c.value;
    }
}

} // namespace
