// PipeWire's stream says, each cycle, when the cycle began, how long the device takes from
// there (in ticks of the graph's rate) and what is still queued before the new buffer (at
// the stream's rate). Buffers placed by those figures put every key edge at its stamp plus
// the delay (a quantum, the figures' own delay and a margin) on the device's time line,
// whatever the figures are, however late in its cycle a buffer is filled, and when the
// graph's quantum grows back to the stream's own after another stream held it lower.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/linux/linux.h"

namespace {

constexpr double kCountsPerSecond = 1193182.0;
constexpr double kEdgeMs = 4.0;  // the tone's rise: its first sample is not yet loud

struct Graph {
    const char* name;
    double rate;          // the stream's
    uint32_t tickRate;    // the graph's, of the delay figure
    size_t quantum;       // frames a cycle
    int64_t delayTicks;   // to the device
    uint64_t queued, buffered;
    size_t laterQuantum = 0;  // the quantum from kLaterS on; 0: unchanged
};

constexpr double kLaterS = 0.2;

const Graph kGraphs[] = {
    {"NullSink", 48000, 48000, 128, 0, 0, 0},
    {"SoundCardDelay", 48000, 48000, 256, 1024, 0, 0},
    {"GraphAt44k1", 48000, 44100, 128, 441, 0, 0},
    {"QueuedAndConverter", 48000, 48000, 128, 128, 64, 12},
    {"GrowsWhenASmallerAskGoes", 48000, 48000, 64, 0, 0, 0, 256},
};

class PipeWireTiming : public ::testing::TestWithParam<Graph> {};

TEST_P(PipeWireTiming, EveryEdgeSoundsAtItsStampPlusTheDelay) {
    const Graph& g = GetParam();
    const double origin = 7.25;  // the monotonic clock when the first cycle began
    const double extraS = static_cast<double>(g.delayTicks) / g.tickRate +
                          static_cast<double>(g.queued + g.buffered) / g.rate;
    // Marks of a few tens of milliseconds, their edges stamped as the keying thread does.
    const double delayS = pipewireEdgeDelay(static_cast<uint32_t>(g.quantum), g.rate, extraS);
    const std::vector<double> downS = {origin + 0.0113, origin + 0.1347, origin + 0.2581,
                                       origin + 0.3815};
    const double markS = 0.058;
    std::vector<StampedGate> gates;
    for (double d : downS) {
        gates.push_back({static_cast<uint64_t>(d * kCountsPerSecond), true, 800});
        gates.push_back({static_cast<uint64_t>((d + markS) * kCountsPerSecond), false, 800});
    }
    // The graph's thread fills each buffer at once when its cycle begins, or late in it.
    for (double fillLate : {0.0, 0.9}) {
        SCOPED_TRACE(fillLate == 0 ? "filled as the cycle begins" : "filled late in the cycle");
        GatePlayer player(g.rate, kCountsPerSecond,
                          static_cast<uint64_t>(delayS * kCountsPerSecond));
        size_t next = 0;
        std::vector<float> heard;  // what the device plays, from its first sample on
        const double firstSoundS = origin + extraS;
        for (double nowS = origin; nowS < origin + 0.5;) {
            const size_t quantum =
                g.laterQuantum && nowS >= origin + kLaterS ? g.laterQuantum : g.quantum;
            const double fillS = nowS + fillLate * quantum / g.rate;
            StreamTime t{static_cast<int64_t>(std::llround(nowS * 1e9)), 1, g.tickRate,
                         g.delayTicks, g.queued, g.buffered};
            std::vector<float> buffer(quantum);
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
            nowS += quantum / g.rate;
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

// The sidetone's data thread follows the server's graph thread to its core, read from the
// thread's stat line: a name in parentheses may itself hold spaces and parentheses.
std::string statLine(const std::string& name, int core, int policy, int fields = 52) {
    std::string line = "4242 (" + name + ")";
    for (int n = 3; n <= fields; ++n)
        line += " " + std::string(n == 3 ? "S" : n == kStatCore ? std::to_string(core)
                                               : n == kStatPolicy ? std::to_string(policy)
                                                                  : std::to_string(n * 7));
    return line;
}

TEST(GraphThread, CoreAndPolicyComeFromTheirFieldsWhateverTheThreadIsCalled) {
    struct Case {
        std::string line;
        int core, policy;
    };
    const Case cases[] = {
        {statLine("pipewire", 5, 1), 5, 1},
        {statLine("data-loop.0", 0, 2), 0, 2},
        {statLine("a) (b c) 9 9", 13, 0), 13, 0},
        {statLine("pipewire", 5, 1, 40), -1, -1},  // cut short before the policy
        {"", -1, -1},
    };
    for (const Case& c : cases) {
        const TaskPlace t = taskPlace(c.line);
        EXPECT_EQ(t.core, c.core) << c.line;
        EXPECT_EQ(t.policy, c.policy) << c.line;
    }
}

}  // namespace
