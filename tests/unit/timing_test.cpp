// Element times from the speed and weights, and the fine-clock wait.
#include <vector>

#include "fixture.h"

namespace {

class Timing : public VornTest {};

// The expected times fit a unit of 1150 / wpm rounded to whole milliseconds before the weights
// apply: 15 wpm gives 76.67, so 77, and a dah of 231, not 230. Halves go to the even neighbour:
// 287.5 becomes 288 but 12.5 becomes 12, and in the last row 1.5 * 77 = 115.5 becomes 116 while
// 0.5 * 77 = 38.5 becomes 38.
TEST_F(Timing, ElementTimesFromSpeedAndWeights) {
    struct Case {
        int wpm;
        float weights[5]; // dit, dah, element gap, character gap, word gap
        int ms[5];
    } cases[] = {
        {1, {1, 3, 1, 3, 7}, {1150, 3450, 1150, 3450, 8050}},
        {4, {1, 3, 1, 3, 7}, {288, 864, 288, 864, 2016}},
        {15, {1, 3, 1, 3, 7}, {77, 231, 77, 231, 539}},
        {20, {1, 3, 1, 3, 7}, {58, 174, 58, 174, 406}},
        {92, {1, 3, 1, 3, 7}, {12, 36, 12, 36, 84}},
        {100, {1, 3, 1, 3, 7}, {12, 36, 12, 36, 84}},
        {199, {1, 3, 1, 3, 7}, {6, 18, 6, 18, 42}},
        {15, {1.5f, 3.5f, 0.5f, 2.5f, 6.5f}, {116, 270, 38, 192, 500}},
    };
    for (const Case& c : cases) {
        st.currentWpm = static_cast<int16_t>(c.wpm);
        st.ditWeight = c.weights[0];
        st.dahWeight = c.weights[1];
        st.elementGapWeight = c.weights[2];
        st.charGapWeight = c.weights[3];
        st.wordGapWeight = c.weights[4];
        computeElementTimes();
        const ElementTimes& t = st.elementTimes;
        // Same order as the weights, so one index pairs a time with its weight.
        int got[5] = {t.ditMs, t.dahMs, t.elementGapMs, t.charGapMs, t.wordGapMs};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(got[i], c.ms[i]) << c.wpm << " wpm, weight " << c.weights[i];
    }
}

TEST_F(Timing, FineDelayWaitsWholeMillisecondsOf1193Counts) {
    struct Case {
        int ms;
        uint64_t counts;
    } cases[] = {{0, 0}, {-1, 0}, {-32768, 0}, {1, 1193}, {231, 275583}, {32767, 39091031}};
    for (const Case& c : cases) {
        uint64_t start = sim::now();
        fineDelay(static_cast<int16_t>(c.ms));
        EXPECT_EQ(sim::now() - start, c.counts) << c.ms << " ms";
    }
}

TEST_F(Timing, AWaitAcrossTheClockWrapLastsItsFullTime) {
    // Brings the clock to roughly 600000 counts before its 32-bit wrap. The 1193000 counts of the
    // wait then cross it and end near 593000.
    sim::advanceMs((4294967296.0 - 600000) / sim::kCountsPerMs);
    uint64_t start = sim::now();
    ASSERT_GT(static_cast<uint32_t>(start), 4294967296u - 700000);
    fineDelay(1000);
    EXPECT_EQ(sim::now() - start, 1193000u);
    EXPECT_LT(readFineClock(), 1000000u) << "the clock has wrapped";
}

// At file scope because the handler takes no arguments. Both variables outlive a test, so each
// test clears or sets what it uses.
std::vector<uint64_t> served;
int16_t handlerWaitMs = 0;

void recordingHandler() {
    served.push_back(sim::now());
    fineDelay(handlerWaitMs);
}

TEST_F(Timing, EventsAreServedInsideAWait) {
    const uint64_t second = 1193182;
    served.clear();
    handlerWaitMs = 0;
    armTimerEvent(1, recordingHandler);
    fineDelay(2500);
    // The wait spans 2982500 counts, which takes in the occurrences at 1193182 and 2386364 but not
    // the third at 3579546.
    EXPECT_EQ(served, (std::vector<uint64_t>{second, 2 * second}));
    EXPECT_EQ(sim::now(), 2500u * 1193);

    served.clear();
    handlerWaitMs = 3000;
    uint64_t start = sim::now();
    // Arming again restarts the grid from this moment; the old one would have fired 597046 counts
    // from here.
    armTimerEvent(1, recordingHandler);
    fineDelay(1500);
    disarmTimerEvent();
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0], start + second);
    EXPECT_EQ(sim::now(), start + second + 3000u * 1193)
        << "a wait whose time passed inside the handler ends when the handler returns";
}

// Fired from inside itself: held like a due occurrence, and served once it returns.
void refiringHandler() {
    served.push_back(sim::now());
    // Limited to the first run, otherwise the held firing would fire itself again on being served.
    if (served.size() == 1) {
        fireTimerEventNow();
        fireTimerEventNow();
        fineDelay(300);
    }
}

TEST_F(Timing, FiringNowRunsAtOnceOffTheGridAndIsHeldWhileTheHandlerRuns) {
    const uint64_t second = 1193182;
    served.clear();
    fireTimerEventNow();
    EXPECT_TRUE(served.empty()) << "nothing armed, nothing fired";

    sim::advanceMs(100);
    const uint64_t armed = sim::now();
    armTimerEvent(1, refiringHandler);
    fireTimerEventNow();
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0], armed);
    EXPECT_EQ(timerEventAt(), 1u) << "the firing remembered inside the handler is due";
    // The held firing runs first and its 300 ms wait pushes the end to 2147400 counts after
    // arming, past the grid occurrence at 1193182 but before the next at 2386364.
    fineDelay(1500);
    disarmTimerEvent();
    EXPECT_EQ(served, (std::vector<uint64_t>{armed, armed + 300u * 1193, armed + second}))
        << "two firings inside the handler are served once, and the grid stays the arming's";

    served.clear();
    armTimerEvent(1, refiringHandler);
    fireTimerEventNow();
    disarmTimerEvent();
    // Long enough for both the held firing and the one-second occurrence to show up, had either
    // survived.
    fineDelay(1500);
    EXPECT_EQ(served.size(), 1u) << "disarming drops a remembered firing";
}

} // namespace
