// The sound card's stream plays the key's stamped edges two buffers behind the clock. After
// it has rested it wakes late, with the first edges already waiting: every mark must still
// sound as long as it was keyed, and the delay must come back only in a long silence.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/linux/linux.h"

namespace {

constexpr double kCountsPerSecond = 1193182.0;
constexpr double kRate = 48000;
constexpr size_t kFrames = 128;
constexpr double kDelayMs = 2000.0 * kFrames / kRate;
constexpr double kEdgeMs = 4.0;
constexpr uint64_t kBase = 10000000; // clock reading at time 0

uint64_t countsOf(double ms) {
    return kBase + static_cast<uint64_t>(std::llround(ms * kCountsPerSecond / 1000));
}

struct Mark {
    double onMs, offMs;
};

// "A", a character gap, "E", a long silence, "T", at 20 wpm.
const std::vector<Mark> kMarks = {{0, 58}, {116, 290}, {464, 522}, {1122, 1296}};

// The stream's first buffer starts at `wakeMs`; an edge reaches the queue when keyed.
// Returns the clock time (ms) at which each output sample sounds, and the samples.
struct Played {
    std::vector<float> samples;
    double firstMs; // clock time of sample 0, less the fixed delay
};

Played play(double wakeMs, bool resumed, double untilMs) {
    std::vector<StampedGate> gates;
    for (const Mark& m : kMarks) {
        gates.push_back({countsOf(m.onMs), true, 800});
        gates.push_back({countsOf(m.offMs), false, 800});
    }
    GatePlayer player(kRate, kCountsPerSecond,
                      static_cast<uint64_t>(kDelayMs * kCountsPerSecond / 1000));
    if (resumed) player.resume();
    Played p{std::vector<float>(static_cast<size_t>((untilMs - wakeMs) * kRate / 1000)),
             wakeMs - kDelayMs};
    size_t next = 0;
    for (size_t start = 0; start + kFrames <= p.samples.size(); start += kFrames) {
        uint64_t now = countsOf(wakeMs + start * 1000.0 / kRate);
        player.render(
            p.samples.data() + start, kFrames, now,
            [&]() -> const StampedGate* {
                return next < gates.size() && gates[next].at <= now ? &gates[next] : nullptr;
            },
            [&] { ++next; });
    }
    return p;
}

struct Sounded {
    double onMs, offMs; // clock times of the first and last sounding sample
};

std::vector<Sounded> soundedMarks(const Played& p) {
    std::vector<Sounded> marks;
    bool on = false;
    for (size_t i = 0; i < p.samples.size(); ++i) {
        double at = p.firstMs + i * 1000.0 / kRate;
        if (p.samples[i] != 0 && !on) marks.push_back({at, at});
        if (p.samples[i] != 0) marks.back().offMs = at;
        on = p.samples[i] != 0;
    }
    return marks;
}

struct RestCase {
    const char* name;
    double wakeMs;
    bool resumed;
    std::vector<double> lagMs; // how late each mark sounds
};

void PrintTo(const RestCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamWake : public ::testing::TestWithParam<RestCase> {};

TEST_P(StreamWake, EveryMarkSoundsWholeAndTheLagEndsOnlyInALongSilence) {
    const RestCase& c = GetParam();
    std::vector<Sounded> heard = soundedMarks(play(c.wakeMs, c.resumed, 1500));
    ASSERT_EQ(heard.size(), kMarks.size());
    for (size_t i = 0; i < kMarks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(heard[i].onMs - kMarks[i].onMs, c.lagMs[i], 0.05);
        EXPECT_NEAR(heard[i].offMs - heard[i].onMs, kMarks[i].offMs - kMarks[i].onMs + kEdgeMs,
                    0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamWake,
                         ::testing::Values(RestCase{"running", -100, false, {0, 0, 0, 0}},
                                           RestCase{"woken40msLate", 40, true, {40, 40, 40, 0}},
                                           RestCase{"woken10msLate", 10, true, {10, 10, 0, 0}}),
                         [](const ::testing::TestParamInfo<RestCase>& info) {
                             return info.param.name;
                         });

} // namespace
