// Element times from the speed, and the one wait of the program. The dit unit is rounded
// before the weights apply; every duration is whole milliseconds, halves to even.
#include <cmath>

#include "platform/pc/pc.h"
#include "vorn.h"

namespace {

// Speeds of 0 and below leave the unit undefined: they are timed as 1 wpm. Durations are
// held within 0..32767 ms, the range of the 16-bit fields.
int16_t duration(int unit, float weight) {
    double ms = std::nearbyint(static_cast<double>(unit) * static_cast<double>(weight));
    if (!(ms >= 0)) return 0;
    return static_cast<int16_t>(ms > INT16_MAX ? INT16_MAX : ms);
}

}  // namespace

void computeElementTimes() {
    int wpm = st.currentWpm < 1 ? 1 : st.currentWpm;
    int unit = static_cast<int>(std::nearbyint(kUnitAtOneWpm / static_cast<float>(wpm)));
    if (unit < 1) unit = 1;
    ElementTimes& t = st.elementTimes;
    t.ditMs = duration(unit, st.ditWeight);
    t.dahMs = duration(unit, st.dahWeight);
    t.elementGapMs = duration(unit, st.elementGapWeight);
    t.charGapMs = duration(unit, st.charGapWeight);
    t.wordGapMs = duration(unit, st.wordGapWeight);
}

uint32_t readFineClock() { return static_cast<uint32_t>(fineCounts()); }
uint32_t readFineSixteenths() { return static_cast<uint32_t>(fineSixteenths()); }

void fineDelay(int16_t ms) {
    int32_t limit = static_cast<int32_t>(ms) * pc::kFineCountsPerMs;
    pollEvents();
    uint32_t start = readFineClock();
    for (;;) {
        pollEvents();
        uint32_t now = readFineClock();
        int32_t elapsed = static_cast<int32_t>(now - start);
        if (elapsed >= limit) return;
        idleUntilCount(start + static_cast<uint32_t>(limit));
    }
}
