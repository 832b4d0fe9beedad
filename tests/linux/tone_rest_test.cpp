// The sound card's stream plays the key's stamped edges a fixed delay after their stamps.
// After it has rested it wakes late, with the first edges already waiting: every mark must
// still sound as long as it was keyed, and the delay must come back only in a long silence.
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

Played play(double wakeMs, double untilMs) {
    std::vector<StampedGate> gates;
    for (const Mark& m : kMarks) {
        gates.push_back({countsOf(m.onMs), true, 800});
        gates.push_back({countsOf(m.offMs), false, 800});
    }
    GatePlayer player(kRate, kCountsPerSecond,
                      static_cast<uint64_t>(kDelayMs * kCountsPerSecond / 1000));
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
    std::vector<double> lagMs; // how late each mark sounds
};

void PrintTo(const RestCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamWake : public ::testing::TestWithParam<RestCase> {};

TEST_P(StreamWake, EveryMarkSoundsWholeAndTheLagEndsOnlyInALongSilence) {
    const RestCase& c = GetParam();
    std::vector<Sounded> heard = soundedMarks(play(c.wakeMs, 1500));
    ASSERT_EQ(heard.size(), kMarks.size());
    for (size_t i = 0; i < kMarks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(heard[i].onMs - kMarks[i].onMs, c.lagMs[i], 0.05);
        EXPECT_NEAR(heard[i].offMs - heard[i].onMs, kMarks[i].offMs - kMarks[i].onMs + kEdgeMs,
                    0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamWake,
                         ::testing::Values(
                             RestCase{"running", -100, {0, 0, 0, 0}},
                             // Woken that long after the first key-down, less the delay.
                             RestCase{"woken30msLate", 30, {30 - kDelayMs, 30 - kDelayMs,
                                                            30 - kDelayMs, 0}},
                             RestCase{"woken10msLate", 10, {10 - kDelayMs, 0, 0, 0}}),
                         [](const ::testing::TestParamInfo<RestCase>& info) {
                             return info.param.name;
                         });

} // namespace

namespace {

struct Jitter {
    const char* name;
    double (*ms)(size_t look);  // the error of the server's latency measure at each look
};

void PrintTo(const Jitter& j, std::ostream* os) {
    *os << j.name;
}

class StreamPlacement : public ::testing::TestWithParam<Jitter> {};

// A running stream whose latency measure jitters (as PulseAudio's does, by a fraction of a
// millisecond between looks, or as pipewire-pulse's does, a sawtooth of a 5 ms quantum
// taken at a time): each mark still starts the same number of samples after its stamp,
// and lasts exactly its length.
TEST_P(StreamPlacement, MarksStartAFixedDelayAfterTheirStampsAndLastExactlyTheirLength) {
    const double perMs = kCountsPerSecond / 1000;
    const uint64_t delay = static_cast<uint64_t>(8 * perMs);
    GatePlayer player(kRate, kCountsPerSecond, delay);
    SoundingClock clock(kRate, kCountsPerSecond, 3 * perMs);
    // A dit and a dah at 20 wpm, over and over, 2 s in all.
    std::vector<StampedGate> gates;
    for (double ms = 20; ms < 1700; ms += 290) {
        gates.push_back({countsOf(ms), true, 800});
        gates.push_back({countsOf(ms + 58), false, 800});
        gates.push_back({countsOf(ms + 116), true, 800});
        gates.push_back({countsOf(ms + 290 - 58), false, 800});
    }
    const double trueAheadMs = 5.0;  // the stream's real latency
    std::vector<float> out(static_cast<size_t>(2.0 * kRate));
    std::vector<uint64_t> soundsAt(out.size());  // when each sample really sounds
    size_t next = 0;
    const uint64_t start = countsOf(0);
    for (size_t done = 0; done + kFrames <= out.size(); done += kFrames) {
        uint64_t reallyAt = start + static_cast<uint64_t>(done * kCountsPerSecond / kRate);
        uint64_t now = reallyAt - static_cast<uint64_t>(trueAheadMs * perMs);
        double jitterMs = GetParam().ms(done / kFrames);
        uint64_t playsAt = clock.next(now, (trueAheadMs + jitterMs) * perMs);
        player.render(
            out.data() + done, kFrames, playsAt,
            [&]() -> const StampedGate* {
                return next < gates.size() && gates[next].at <= now ? &gates[next] : nullptr;
            },
            [&] { ++next; });
        clock.wrote(kFrames);
        for (size_t i = 0; i < kFrames; ++i)
            soundsAt[done + i] = reallyAt + static_cast<uint64_t>(i * kCountsPerSecond / kRate);
    }
    auto tonesOf = [](const std::vector<float>& s) {
        std::vector<std::pair<size_t, size_t>> tones;  // first and last sounding sample
        for (size_t i = 0; i < s.size(); ++i) {
            bool on = s[i] != 0;
            if (on && (i == 0 || s[i - 1] == 0)) tones.push_back({i, i});
            if (on) tones.back().second = i;
        }
        return tones;
    };
    // The same edges rendered at exact times, the length of each tone for its mark.
    std::vector<ToneGate> exact;
    for (const StampedGate& g : gates)
        exact.push_back({static_cast<double>(g.at - start) / kCountsPerSecond, g.on, g.hz});
    std::vector<std::pair<size_t, size_t>> tones = tonesOf(out),
                                           ideal = tonesOf(renderGates(exact, kRate, 2.0));
    ASSERT_EQ(tones.size(), gates.size() / 2);
    ASSERT_EQ(ideal.size(), tones.size());
    for (size_t m = 0; m < tones.size(); ++m) {
        SCOPED_TRACE(m);
        // While the stream's first 32 looks are averaged (85 ms here) a mark may be off by
        // a fraction of a millisecond; after that by less than a sample.
        const bool settling = gates[2 * m].at < countsOf(100);
        double onsetMs = (static_cast<double>(soundsAt[tones[m].first]) - gates[2 * m].at) / perMs;
        EXPECT_NEAR(onsetMs, 8.0, settling ? 0.5 : 0.1);  // the delay, whatever the jitter
        EXPECT_NEAR(static_cast<double>(tones[m].second - tones[m].first),
                    static_cast<double>(ideal[m].second - ideal[m].first),
                    settling ? 0.5 * kRate / 1000 : 1.0)
            << "samples";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Measures, StreamPlacement,
    ::testing::Values(Jitter{"scattered", [](size_t look) { return (look % 7) * 0.1 - 0.3; }},
                      Jitter{"quantumSawtooth",
                             [](size_t look) { return (look % 4) * 1.6 - 2.4; }}),
    [](const ::testing::TestParamInfo<Jitter>& info) { return info.param.name; });

} // namespace
