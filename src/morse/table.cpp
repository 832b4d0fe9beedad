// The built-in Morse table: S dit, L dah, blank word space, _ a dah-long pause. One entry
// per index, with the code of the key that reaches it (upper case where a pair shares it).
#include <array>

#include "platform/pc/scan_codes.h"
#include "vorn.h"

namespace {

struct MorseEntry {
    int index;
    int code;
    const char* pattern;
};

constexpr MorseEntry kBuiltIn[] = {
    {1, ' ', " "},
    {2, '!', ""},
    {3, '"', ""},
    {4, '#', ""},
    {5, '$', ""},
    {6, '%', ""},
    {7, '&', ""},
    {8, '\'', ""},
    {9, '(', ""},
    {10, ')', ""},
    {11, '*', "SLLSSLSSLS"},
    {12, '+', "SLSLS"},
    {13, ',', "LLSSLL"},
    {14, '-', "LSSSSL"},
    {15, '.', "SLSLSL"},
    {16, '/', "LSSLS"},
    {17, '0', "LLLLL"},
    {18, '1', "SLLLL"},
    {19, '2', "SSLLL"},
    {20, '3', "SSSLL"},
    {21, '4', "SSSSL"},
    {22, '5', "SSSSS"},
    {23, '6', "LSSSS"},
    {24, '7', "LLSSS"},
    {25, '8', "LLLSS"},
    {26, '9', "LLLLS"},
    {27, ':', ""},
    {28, ';', ""},
    {29, '<', ""},
    {30, '=', "LSSSL"},
    {31, '>', ""},
    {32, '?', "SSLLSS"},
    {33, '@', "SSSLSL"},
    {34, 'A', "SL"},
    {35, 'B', "LSSS"},
    {36, 'C', "LSLS"},
    {37, 'D', "LSS"},
    {38, 'E', "S"},
    {39, 'F', "SSLS"},
    {40, 'G', "LLS"},
    {41, 'H', "SSSS"},
    {42, 'I', "SS"},
    {43, 'J', "SLLL"},
    {44, 'K', "LSL"},
    {45, 'L', "SLSS"},
    {46, 'M', "LL"},
    {47, 'N', "LS"},
    {48, 'O', "LLL"},
    {49, 'P', "SLLS"},
    {50, 'Q', "LLSL"},
    {51, 'R', "SLS"},
    {52, 'S', "SSS"},
    {53, 'T', "L"},
    {54, 'U', "SSL"},
    {55, 'V', "SSSL"},
    {56, 'W', "SLL"},
    {57, 'X', "LSSL"},
    {58, 'Y', "LSLL"},
    {59, 'Z', "LLSS"},
    {60, ctl::kCtrlB, "LSSS_LSL"},  // BK: B and K, a dah's pause between them
    {61, 0x9A, ""},                 // U umlaut
    {62, 0x8E, "SLSL"},             // A umlaut
    {63, 0x8F, "SLLSL"},            // A ring
    {64, 0x92, ""},                 // AE
    {65, 0x99, "LLLS"},             // O umlaut
    {66, ctl::kCtrlT, ""},          // time mark
    {67, ctl::kCtrlK, "LSL"},       // K, with a time mark in the log
    {68, ctl::kCtrlO, "LSLLS"},     // KN
    {69, ctl::kCtrlU, "SSSLS"},     // understood
    {70, ctl::kRubOut, "SSSSSSSS"},  // error sign
};

constexpr bool everyIndexOnceInOrder() {
    int next = 1;
    for (const MorseEntry& e : kBuiltIn)
        if (e.index != next++) return false;
    return next == kMorseEntries;
}
static_assert(everyIndexOnceInOrder());

// The key map's lookup, built from the table's own code column: index 0 for a code that
// reaches no entry.
struct IndexOfCode {
    std::array<int16_t, 256> index{};
    constexpr IndexOfCode() {
        for (const MorseEntry& e : kBuiltIn) index[static_cast<size_t>(e.code)] = static_cast<int16_t>(e.index);
    }
};
constexpr IndexOfCode kIndexOfCode;

constexpr bool everyCodeOnce() {
    for (const MorseEntry& e : kBuiltIn)
        if (kIndexOfCode.index[static_cast<size_t>(e.code)] != e.index) return false;
    return true;
}
static_assert(everyCodeOnce());

}  // namespace

int16_t morseIndexOf(int code) {
    return code >= 0 && code < 256 ? kIndexOfCode.index[static_cast<size_t>(code)] : 0;
}

int morseCodeOf(int16_t index) {
    for (const MorseEntry& e : kBuiltIn)
        if (e.index == index) return e.code;
    return -1;
}

void loadMorseTable() {
    st.morseTable[0].clear();
    for (const MorseEntry& e : kBuiltIn) st.morseTable[e.index] = e.pattern;
}
