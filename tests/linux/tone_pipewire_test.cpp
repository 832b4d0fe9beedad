// PipeWire's stream says, each cycle, when the cycle began, how long the device takes from
// there (in ticks of the graph's rate) and what is still queued before the new buffer (at
// the stream's rate). Buffers placed by those figures put every key edge at its stamp plus
// the delay (a quantum, the figures' own delay and a margin) on the device's time line,
// whatever the figures are, and however late in its cycle a buffer is filled.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/linux/linux.h"

namespace {

constexpr double kCountsPerSecond = 1193182.0;
constexpr double kMarginS = 0.0005;
constexpr double kEdgeMs = 4.0;  // the tone's rise: its first sample is not yet loud

struct Graph {
    const char* name;
    double rate;          // the stream's
    uint32_t tickRate;    // the graph's, of the delay figure
    size_t quantum;       // frames a cycle
    int64_t delayTicks;   // to the device
    uint64_t queued, buffered;
};

const Graph kGraphs[] = {
    {"NullSink", 48000, 48000, 128, 0, 0, 0},
    {"SoundCardDelay", 48000, 48000, 256, 1024, 0, 0},
    {"GraphAt44k1", 48000, 44100, 128, 441, 0, 0},
    {"QueuedAndConverter", 48000, 48000, 128, 128, 64, 12},
};

class PipeWireTiming : public ::testing::TestWithParam<Graph> {};

TEST_P(PipeWireTiming, EveryEdgeSoundsAtItsStampPlusTheDelay) {
    const Graph& g = GetParam();
    const double cycleS = g.quantum / g.rate;
    const double origin = 7.25;  // the monotonic clock when the first cycle began
    const double extraS = static_cast<double>(g.delayTicks) / g.tickRate +
                          static_cast<double>(g.queued + g.buffered) / g.rate;
    // Marks of a few tens of milliseconds, their edges stamped as the keying thread does.
    const double delayS = cycleS + extraS + kMarginS;
    const std::vector<double> downS = {origin + 0.0113, origin + 0.1401, origin + 0.3333};
    const double markS = 0.058;
    std::vector<StampedGate> gates;
    for (double d : downS) {
        gates.push_back({static_cast<uint64_t>(d * kCountsPerSecond), true, 800});
        gates.push_back({static_cast<uint64_t>((d + markS) * kCountsPerSecond), false, 800});
    }
    // The graph's thread fills each buffer at once when its cycle begins, or late in it.
    for (double fillAfterS : {0.0, 0.9 * cycleS}) {
        SCOPED_TRACE(fillAfterS == 0 ? "filled as the cycle begins" : "filled late in the cycle");
        GatePlayer player(g.rate, kCountsPerSecond,
                          static_cast<uint64_t>(delayS * kCountsPerSecond));
        size_t next = 0;
        std::vector<float> heard;  // what the device plays, from its first sample on
        double firstSoundS = 0;
        for (int cycle = 0; cycle * cycleS < 0.5; ++cycle) {
            const double nowS = origin + cycle * cycleS;
            const double fillS = nowS + fillAfterS;
            StreamTime t{static_cast<int64_t>(std::llround(nowS * 1e9)), 1, g.tickRate,
                         g.delayTicks, g.queued, g.buffered};
            if (cycle == 0) firstSoundS = nowS + extraS;
            std::vector<float> buffer(g.quantum);
            // Edges reach the queue once stamped: the filling sees those before it.
            player.render(
                buffer.data(), buffer.size(), streamSoundsAt(t, g.rate, kCountsPerSecond),
                [&]() -> const StampedGate* {
                    return next < gates.size() && gates[next].at <= fillS * kCountsPerSecond
                               ? &gates[next]
                               : nullptr;
                },
                [&] { ++next; });
            heard.insert(heard.end(), buffer.begin(), buffer.end());
        }
        ASSERT_EQ(player.lag(), 0u) << "an edge came too late for the delay";
        // Each tone starts, on the device's time line, at its key-down plus the delay.
        size_t mark = 0;
        for (size_t i = 1; i < heard.size() && mark < downS.size(); ++i) {
            if (heard[i - 1] != 0.0f || heard[i] == 0.0f) continue;
            const double soundsS = firstSoundS + i / g.rate;
            EXPECT_NEAR((soundsS - downS[mark]) * 1000, delayS * 1000, 1000 / g.rate + 0.001)
                << "mark " << mark;
            ++mark;
            i += static_cast<size_t>((markS + kEdgeMs / 1000) * g.rate);
        }
        EXPECT_EQ(mark, downS.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Graphs, PipeWireTiming, ::testing::ValuesIn(kGraphs),
                         [](const ::testing::TestParamInfo<Graph>& info) {
                             return info.param.name;
                         });

}  // namespace
