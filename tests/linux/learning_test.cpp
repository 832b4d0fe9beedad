// What the Linux backend learns of its machine, fed made-up readings of the clock: how early
// a sleep must end (the wake margin), and how long a serial line's calls take (the line
// delay that the keying takes out of its waits).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/linux/linux.h"
#include "platform/pc/pc.h"

namespace {

constexpr uint64_t kUs = 1193182 / 1000000 + 1;  // a little over a microsecond in counts
constexpr uint64_t kSecond = WakeMargin::kCountsPerSecond;

uint64_t us(uint64_t n) { return n * WakeMargin::kCountsPerSecond / 1000000; }

// `perSecond` sleeps a second for `seconds`, each waking `late` late except every
// `burstEvery`-th, which wakes `burst` late; learning before each sleep, as the wait does.
struct Sleeper {
    WakeMargin margin;
    uint64_t now = 1000;
    void run(double seconds, uint64_t perSecond, uint64_t late, uint64_t burstEvery = 0,
             uint64_t burst = 0) {
        const uint64_t n = static_cast<uint64_t>(seconds * double(perSecond));
        for (uint64_t i = 1; i <= n; ++i) {
            now += kSecond / perSecond;
            margin.beforeSleep(now);
            margin.woke(burstEvery && i % burstEvery == 0 ? burst : late, now);
        }
    }
};

TEST(WakeMargin, StartsWideAndLearnsOnlyFromAFirstWindow) {
    Sleeper s;
    EXPECT_EQ(s.margin.counts(), WakeMargin::kFirst);
    s.run(0.5, 100, us(5));  // 50 wakes: not yet a window
    EXPECT_EQ(s.margin.counts(), WakeMargin::kFirst);
    s.run(3, 100, us(5));
    EXPECT_EQ(s.margin.counts(), WakeMargin::kFloor) << "the latest of the window, within the floor";
}

// At 199 wpm a text wakes many hundred times between two bursts of late wakes, at 5 wpm
// a few times a second: the margin must still cover the burst when it comes again,
// for half a minute and for a thousand wakes, whichever is the longer.
TEST(WakeMargin, ABurstIsCoveredForHalfAMinuteAndAThousandWakes) {
    struct Case {
        uint64_t perSecond, burst;
        double stillCovered, forgotten;  // seconds after the burst
        uint64_t forgottenBelow;
    };
    for (const Case& c : {Case{16, us(250), 50, 400, us(130)}, Case{60, us(180), 25, 100, us(60)},
                          Case{400, us(180), 25, 100, us(60)}}) {
        Sleeper s;
        s.run(400.0 / double(c.perSecond), c.perSecond, us(10));  // past the first window
        s.run(0.01 + 1.0 / double(c.perSecond), c.perSecond, c.burst);  // one late wake
        EXPECT_GE(s.margin.counts(), c.burst + WakeMargin::kSpare - kUs) << c.perSecond << " a second";
        s.run(c.stillCovered, c.perSecond, us(10));
        EXPECT_GE(s.margin.counts(), c.burst) << c.perSecond << " a second: still covered";
        s.run(c.forgotten - c.stillCovered, c.perSecond, us(10));
        EXPECT_LT(s.margin.counts(), c.forgottenBelow) << c.perSecond << " a second: forgotten at last";
    }
}

// Spinning costs a share of a core in proportion to the wakes: where they are few the
// margin stays wide whatever the wakes show, where they are many it is what they show.
TEST(WakeMargin, FewWakesASecondKeepAWideMargin) {
    struct Case {
        uint64_t perSecond, atLeast, atMost;
    };
    for (const Case& c : {Case{2, WakeMargin::kCeiling, WakeMargin::kCeiling},
                          Case{10, us(145), us(155)}, Case{400, 0, WakeMargin::kFloor}}) {
        Sleeper s;
        s.run(600.0 / double(c.perSecond), c.perSecond, us(5));
        EXPECT_GE(s.margin.counts(), c.atLeast) << c.perSecond << " a second";
        EXPECT_LE(s.margin.counts(), c.atMost) << c.perSecond << " a second";
    }
}

TEST(WakeMargin, AWakePastTheMarginRaisesItAtOnceAndAStallIsNotLearnt) {
    Sleeper s;
    s.run(10, 100, us(10));
    const uint64_t before = s.margin.counts();
    s.margin.woke(WakeMargin::kCeiling + 1, s.now);
    EXPECT_EQ(s.margin.counts(), before) << "a stall is not the machine's lateness";
    s.margin.woke(us(250), s.now);
    EXPECT_EQ(s.margin.counts(), us(250) + WakeMargin::kSpare);
    s.margin.woke(WakeMargin::kCeiling, s.now);
    EXPECT_EQ(s.margin.counts(), WakeMargin::kCeiling);
}

LineDelay estimateOf(const std::vector<uint64_t>& calls) {
    CallTimes c;
    for (uint64_t n : calls) c.record(n);
    return c.estimate();
}

TEST(LineDelay, MedianAndPercentilesOfTheRecentCalls) {
    EXPECT_EQ(estimateOf({}).median, 0u);
    EXPECT_EQ(estimateOf({1193}).high, 1193u);

    // 250 calls of 1 ms and 6 stalled ones: the median and the low end stay, the high end
    // (the 99th percentile) shows the port's spread.
    std::vector<uint64_t> calls(250, 1193);
    for (int i = 0; i < 6; ++i) calls.push_back(1193 * 5);
    LineDelay d = estimateOf(calls);
    EXPECT_EQ(d.median, 1193u);
    EXPECT_EQ(d.low, 1193u);
    EXPECT_EQ(d.high, 1193u * 5);

    // One stalled call hardly moves it.
    std::vector<uint64_t> steady(255, 300);
    steady.push_back(1193 * 100);
    d = estimateOf(steady);
    EXPECT_EQ(d.median, 300u);
    EXPECT_EQ(d.high, 300u);

    // Only the last window counts: an old slow port is forgotten.
    std::vector<uint64_t> faster(CallTimes::kWindow, 2000);
    faster.insert(faster.end(), CallTimes::kWindow, 400);
    d = estimateOf(faster);
    EXPECT_EQ(d.median, 400u);
    EXPECT_EQ(d.high, 400u);

    // Spread evenly 0..255: the median at the middle, the percentiles near the ends.
    std::vector<uint64_t> ramp;
    for (uint64_t i = 0; i < 256; ++i) ramp.push_back(i);
    d = estimateOf(ramp);
    EXPECT_EQ(d.median, 127u);
    EXPECT_EQ(d.low, 2u);
    EXPECT_EQ(d.high, 252u);
}

TEST(LineDelay, WorkedOutAgainAfterEveryCallAndEmptyAfterAClear) {
    CallTimes c;
    for (int i = 0; i < 10; ++i) c.record(100);
    EXPECT_EQ(c.estimate().median, 100u);
    for (int i = 0; i < 20; ++i) c.record(900);
    EXPECT_EQ(c.estimate().median, 900u);
    c.clear();
    EXPECT_EQ(c.estimate().median, 0u);
    EXPECT_EQ(c.estimate().high, 0u);
}

// The calls at opening ask an idle line for what it is; on the recording stand-in, as on
// any port whose path is cold after a pause, they are quicker than a call in keying. They
// serve until the first keying call and are then forgotten, not outvoted call by call.
TEST(LineDelay, TheCallsAtOpeningServeUntilTheFirstKeyingCall) {
    CallTimes c;
    for (int i = 0; i < 3; ++i) c.recordPriming(100);
    EXPECT_FALSE(c.keyed());
    EXPECT_EQ(c.estimate().median, 100u);
    c.record(1600);
    EXPECT_TRUE(c.keyed());
    EXPECT_EQ(c.estimate().median, 1600u) << "one keying call outweighs the calls at opening";
}

}  // namespace
