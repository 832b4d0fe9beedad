// The built-in Morse table against libcw's, and the index each key reaches.
#include <libcw.h>

#include <cstdlib>
#include <map>
#include <string>

#include "fixture.h"

namespace {

class MorseTableTest : public VornTest {
  protected:
    // One character as the dispatcher receives it from a text: not upper-cased.
    void dispatch(int code) {
        st.keyString = std::string(1, static_cast<char>(code));
        st.keyCode = static_cast<int16_t>(code);
        dispatchCharacter();
    }
};

// libcw's sign for a character in this table's letters (S dit, L dah); "" where it has none.
std::string libcwSign(int character) {
    char* dots = cw_character_to_representation(character);
    std::string sign;
    for (const char* p = dots; p && *p; ++p)
        sign += *p == '.' ? 'S' : 'L';
    std::free(dots);
    return sign;
}

// The character libcw knows each index's sign by (0: none). libcw's national letters are
// Latin-1; the keys reaching 61..65 are code page 437.
int libcwCharacterOf(int index) {
    if (index >= 2 && index <= 59) return index + 31;
    switch (index) {
    case 61: return 0xDC; // Ü
    case 62: return 0xC4; // Ä
    case 63: return 0xC0; // À, whose sign Å shares (libcw has no Å)
    case 64: return 0xC6; // Æ
    case 65: return 0xD6; // Ö
    case 67: return 'K';
    case 68: return '('; // KN
    case 69: return '!'; // SN, understood
    default: return 0;
    }
}

struct Different {
    const char* pattern;
    const char* why;
};

// The entries that differ from libcw's signs on purpose.
const std::map<int, Different> kDifferent = {
    {1, {" ", "the blank is a word space"}},
    {2, {"", "! is configurable and empty until the configuration fills it"}},
    {3, {"", "\" is configurable and empty until the configuration fills it"}},
    {5, {"", "$ is configurable and empty until the configuration fills it"}},
    {7, {"", "& is configurable and empty until the configuration fills it"}},
    {8, {"", "' is configurable and empty until the configuration fills it"}},
    {9, {"", "( is configurable and empty until the configuration fills it"}},
    {10, {"", ") is configurable and empty until the configuration fills it"}},
    {11, {"SLLSSLSSLS", "the asterisk has a sign of its own, which libcw lacks"}},
    {27, {"", ": is configurable and empty until the configuration fills it"}},
    {28, {"", "; is configurable and empty until the configuration fills it"}},
    {29, {"", "< is configurable and empty until the configuration fills it"}},
    {31, {"", "> is configurable and empty until the configuration fills it"}},
    {33, {"SSSLSL", "the at sign sends SK, end of contact"}},
    {60, {"LSSS_LSL", "BK is B and K with a dah-long pause between them"}},
    {61, {"", "Ü is configurable and empty until the configuration fills it"}},
    {70, {"SSSSSSSS", "the error sign, eight dits, is no character of libcw's"}},
};

// Every built-in pattern is libcw's sign for the character that reaches it, but for the
// entries that differ on purpose; libcw's table is one nobody here wrote.
TEST_F(MorseTableTest, BuiltInPatternsAreLibcwsSignsButForTheDeliberateOnes) {
    startUpOnly();
    for (int i = 0; i < kMorseEntries; ++i) {
        auto different = kDifferent.find(i);
        if (different != kDifferent.end()) {
            EXPECT_EQ(st.morseTable[i], different->second.pattern)
                << "index " << i << ": " << different->second.why;
            continue;
        }
        int character = libcwCharacterOf(i);
        EXPECT_EQ(st.morseTable[i], character ? libcwSign(character) : "")
            << "index " << i << ", libcw's character " << character;
    }
}

TEST_F(MorseTableTest, EachKeyReachesItsIndex) {
    struct Case {
        int code, index;
    } cases[] = {
        {'!', 2},  {'"', 3},  {'*', 11}, {'0', 17}, {':', 27}, {'@', 33}, {'A', 34}, {'Z', 59},
        {' ', 1},  {'[', 0},  {'{', 0},  {'a', 0},  {'z', 0},  {2, 60},   {11, 67},  {15, 68},
        {20, 66},  {21, 69},  {1, 0},    {9, 0},    {13, 0},   {129, 61}, {154, 61}, {132, 62},
        {142, 62}, {134, 63}, {143, 63}, {145, 64}, {146, 64}, {148, 65}, {153, 65}, {157, 67},
        {158, 68}, {159, 66}, {255, 70}, {128, 0},  {155, 0},  {200, 0},  {127, 0},
    };
    startUpOnly();
    st.transmitOn = false; // only the mapping is looked at here
    for (const Case& c : cases) {
        dispatch(c.code);
        EXPECT_EQ(st.symbolIndex, c.index) << "code " << c.code;
        EXPECT_EQ(st.elementPattern, st.morseTable[c.index]) << "code " << c.code;
    }
}

TEST_F(MorseTableTest, NationalCharactersAreEchoedAsTheirCapitals) {
    startUpOnly();
    st.transmitOn = false;
    for (int code : {129, 132, 134, 145, 148, 154})
        dispatch(code);
    EXPECT_EQ(rowAt(3, 1, 6), "\x9A\x8E\x8F\x92\x99\x9A");
}

// The lookup from a key's code to its entry is built from the table's own code column:
// every entry is reached by its code and by no other, and a code outside the column reaches
// nothing.
TEST(MorseTableLookup, CodeAndIndexRoundTrip) {
    std::map<int, int> reached;
    for (int16_t index = 1; index < kMorseEntries; ++index) {
        int code = morseCodeOf(index);
        ASSERT_GE(code, 0) << "index " << index;
        EXPECT_EQ(morseIndexOf(code), index) << "index " << index;
        reached[code] = index;
    }
    for (int code = 0; code < 256; ++code)
        if (!reached.count(code)) {
            EXPECT_EQ(morseIndexOf(code), 0) << "code " << code;
        }
    EXPECT_EQ(morseCodeOf(0), -1);
    EXPECT_EQ(morseIndexOf(-1), 0);
    EXPECT_EQ(morseIndexOf(256), 0);
}

} // namespace
