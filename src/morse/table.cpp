// The built-in Morse table: S dit, L dah, blank word space, _ a dah-long pause.
#include "vorn.h"

namespace {

const char* const kBuiltIn[kMorseEntries] = {
    "",           " ",        "",       "",      "",      "",      "",      "",
    "",           "",         "",       "SLLSSLSSLS", "SLSLS", "LLSSLL", "LSSSSL", "SLSLSL",
    "LSSLS",      "LLLLL",    "SLLLL",  "SSLLL", "SSSLL", "SSSSL", "SSSSS", "LSSSS",
    "LLSSS",      "LLLSS",    "LLLLS",  "",      "",      "",      "LSSSL", "",
    "SSLLSS",     "SSSLSL",   "SL",     "LSSS",  "LSLS",  "LSS",   "S",     "SSLS",
    "LLS",        "SSSS",     "SS",     "SLLL",  "LSL",   "SLSS",  "LL",    "LS",
    "LLL",        "SLLS",     "LLSL",   "SLS",   "SSS",   "L",     "SSL",   "SSSL",
    "SLL",        "LSSL",     "LSLL",   "LLSS",  "LSSS_LSL", "",   "SLSL",  "SLLSL",
    "",           "LLLS",     "",       "LSL",   "LSLLS", "SSSLS", "SSSSSSSS",
};

}  // namespace

void loadMorseTable() {
    st.morseTable[0].clear();
    for (int i = 1; i < kMorseEntries; ++i) st.morseTable[i] = kBuiltIn[i];
}
