// Port writes as (milliseconds after a start, port, value), for comparing keyed sequences.
// The waits of the system are whole milliseconds of 1193 fine-clock counts each.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/sim/sim.h"
#include "vorn.h"

struct Write {
    long ms; // -1 when the write did not fall on a whole millisecond of 1193 counts
    int port;
    int value;
    bool operator==(const Write&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Write& w) {
    return os << "{" << w.ms << " ms, " << std::hex << w.port << "h <- " << w.value << "h"
              << std::dec << "}";
}

constexpr int kLcr2 = 0x2FB; // line control register of COM2, the built-in keying port
constexpr int kGate = 0x61;

inline std::vector<Write> writesSince(uint64_t start) {
    std::vector<Write> out;
    for (const sim::PortWrite& w : sim::portWrites()) {
        if (w.at < start) continue;
        uint64_t d = w.at - start;
        out.push_back({d % 1193 == 0 ? static_cast<long>(d / 1193) : -1, w.port, w.value});
    }
    return out;
}

inline long msSince(uint64_t start) {
    uint64_t d = sim::now() - start;
    return d % 1193 == 0 ? static_cast<long>(d / 1193) : -1;
}

// One element keyed with sidetone at `at` ms, lasting `ms`, at the built-in register values.
inline void keyedElement(std::vector<Write>& seq, long at, long ms, bool sound = true) {
    if (sound) seq.push_back({at, kGate, 3});
    seq.push_back({at, kLcr2, 0x43});
    seq.push_back({at + ms, kLcr2, 0x03});
    seq.push_back({at + ms, kGate, 0});
}

// A key-down period on the keying line, in fine-clock counts.
struct KeyMark {
    uint64_t at;
    uint64_t length;
    double atMs() const { return at / sim::kCountsPerMs; }
    double ms() const { return length / sim::kCountsPerMs; }
};

// The key-down periods on the keying line so far, in order.
inline std::vector<KeyMark> keyMarks() {
    std::vector<KeyMark> out;
    bool down = false;
    uint64_t since = 0;
    for (const sim::PortWrite& w : sim::portWrites()) {
        if (w.port != st.keyingPort) continue;
        bool nowDown = (w.value & st.keyingMask) != 0;
        if (nowDown && !down) since = w.at;
        if (!nowDown && down) out.push_back({since, w.at - since});
        down = nowDown;
    }
    return out;
}
