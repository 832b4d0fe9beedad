// The built-in Morse table and the index each key reaches.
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

TEST_F(MorseTableTest, BuiltInPatterns) {
    const std::map<int, std::string> patterns = {
        {1, " "},       {11, "SLLSSLSSLS"}, {12, "SLSLS"}, {13, "LLSSLL"},   {14, "LSSSSL"},
        {15, "SLSLSL"}, {16, "LSSLS"},      {17, "LLLLL"}, {18, "SLLLL"},    {19, "SSLLL"},
        {20, "SSSLL"},  {21, "SSSSL"},      {22, "SSSSS"}, {23, "LSSSS"},    {24, "LLSSS"},
        {25, "LLLSS"},  {26, "LLLLS"},      {30, "LSSSL"}, {32, "SSLLSS"},   {33, "SSSLSL"},
        {34, "SL"},     {35, "LSSS"},       {36, "LSLS"},  {37, "LSS"},      {38, "S"},
        {39, "SSLS"},   {40, "LLS"},        {41, "SSSS"},  {42, "SS"},       {43, "SLLL"},
        {44, "LSL"},    {45, "SLSS"},       {46, "LL"},    {47, "LS"},       {48, "LLL"},
        {49, "SLLS"},   {50, "LLSL"},       {51, "SLS"},   {52, "SSS"},      {53, "L"},
        {54, "SSL"},    {55, "SSSL"},       {56, "SLL"},   {57, "LSSL"},     {58, "LSLL"},
        {59, "LLSS"},   {60, "LSSS_LSL"},   {62, "SLSL"},  {63, "SLLSL"},    {65, "LLLS"},
        {67, "LSL"},    {68, "LSLLS"},      {69, "SSSLS"}, {70, "SSSSSSSS"},
    };
    startUpOnly();
    for (int i = 0; i < kMorseEntries; ++i) {
        auto it = patterns.find(i);
        EXPECT_EQ(st.morseTable[i], it == patterns.end() ? "" : it->second) << "index " << i;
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

} // namespace
