// The text every keyer of the benchmark sends, its signs from libcw's table, and the times
// its elements should take: the system's own rule (a unit of 1150 / wpm ms rounded half to
// even, milliseconds of 1193 counts of the 1,193,182 Hz clock) and the PARIS rule of libcw
// and cwdaemon (1200 / wpm ms).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cw_trace.h"

namespace bench {

// 303 marks, every letter and digit among them.
inline const char* const kText =
    "CQ CQ CQ DE VORN VORN TEST PARIS PARIS THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG "
    "1234567890 73 PARIS 5NN 599 TU QRZ";

// Alternating durations in ns, from the first key-down to the last key-up. The gap after a
// word's last character is the character gap plus the word space: ten units.
inline std::vector<int64_t> schedule(const std::string& text, double unitNs) {
    std::vector<int64_t> d;
    for (char c : text) {
        if (c == ' ') {
            if (!d.empty()) d.back() = std::llround(10 * unitNs);
            continue;
        }
        const std::string pat = cwtrace::signOf(c);
        for (size_t i = 0; i < pat.size(); ++i) {
            d.push_back(std::llround((pat[i] == '.' ? 1 : 3) * unitNs));
            d.push_back(std::llround((i + 1 < pat.size() ? 1 : 3) * unitNs));
        }
    }
    if (!d.empty()) d.pop_back();
    return d;
}

inline double systemUnitNs(int wpm) {
    return std::nearbyint(1150.0 / wpm) * 1193.0 / 1193182.0 * 1e9;
}

inline double parisUnitNs(int wpm) { return 1200.0 / wpm * 1e6; }

}  // namespace bench
