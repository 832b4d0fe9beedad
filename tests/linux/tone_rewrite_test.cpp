// The sound server's stream is written far ahead, and at each key edge written again from
// the edge's sample on. What sounds must be what a player that knew every edge ahead would
// have rendered, no sample that may already sound may change, and an edge whose sample
// has sounded puts its mark off whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/linux/linux.h"

namespace {

// 25 counts a frame, so that every time in the test is a whole number of counts.
constexpr double kRate = 48000;
constexpr double kCountsPerSecond = 1200000;
constexpr uint64_t kPerFrame = 25;
constexpr uint64_t kPerMs = 1200;
constexpr uint64_t kDelay = 8 * kPerMs;
constexpr uint64_t kGuard = 2 * kPerMs;
constexpr size_t kAheadFrames = 7200;  // 150 ms written ahead of what sounds
constexpr uint64_t kStart = 1000000;   // frame 0 sounds at this clock reading
constexpr size_t kTotal = 48000;       // 1 s

uint64_t at(double ms) {
    return kStart + static_cast<uint64_t>(ms * kPerMs);
}

// A dit and a dah at 20 wpm, a blip shorter than a block (both its edges in one), and a
// mark after a long silence.
std::vector<StampedGate> keyed() {
    std::vector<StampedGate> g;
    for (auto [on, off] : {std::pair{20.0, 78.0}, {136.0, 310.0}, {368.0, 368.4},
                           {426.0, 484.0}, {800.0, 858.0}})
        g.insert(g.end(), {{at(on), true, 800}, {at(off), false, 800}});
    return g;
}

struct Stream {
    std::vector<float> sounded = std::vector<float>(kTotal + 2 * kAheadFrames);
    RewritablePlayer player{kRate, kCountsPerSecond, kDelay};
    size_t changedSounding = 0;  // samples changed after they may have sounded
    size_t rewrites = 0;
};

// The driver as the sound server's uses it: at each wake, `now`, an edge that has come is
// written again from its sample, and the buffer is filled to kAheadFrames ahead.
void wake(Stream& s, uint64_t now, const std::vector<StampedGate>& gates, size_t& next) {
    const uint64_t written = s.player.written();
    size_t back = 0;
    if (next < gates.size() && gates[next].at <= now)
        back = s.player.rewind(gates[next].at, kStart + written * kPerFrame, now + kGuard);
    s.rewrites += back > 0;
    const size_t playing = static_cast<size_t>((now - kStart) / kPerFrame);
    const size_t more = playing + kAheadFrames > written ? playing + kAheadFrames - written : 0;
    const size_t from = s.player.written();
    std::vector<float> out(back + more);
    s.player.render(
        out.data(), out.size(), kStart + from * kPerFrame,
        [&]() -> const StampedGate* {
            return next < gates.size() && gates[next].at <= now ? &gates[next] : nullptr;
        },
        [&] { ++next; });
    const size_t replaceable = static_cast<size_t>((now + kGuard - kStart) / kPerFrame);
    for (size_t i = 0; i < out.size(); ++i) {
        if (from + i < replaceable && s.sounded[from + i] != out[i]) ++s.changedSounding;
        s.sounded[from + i] = out[i];
    }
}

// Every edge known from the start, the whole second rendered in one go.
std::vector<float> knownAhead(const std::vector<StampedGate>& gates) {
    RewritablePlayer player(kRate, kCountsPerSecond, kDelay);
    std::vector<float> out(kTotal);
    size_t next = 0;
    player.render(
        out.data(), out.size(), kStart,
        [&]() -> const StampedGate* { return next < gates.size() ? &gates[next] : nullptr; },
        [&] { ++next; });
    return out;
}

std::vector<std::pair<size_t, size_t>> tonesOf(const std::vector<float>& s, size_t until) {
    std::vector<std::pair<size_t, size_t>> tones;  // first and last sounding sample
    for (size_t i = 0; i < until; ++i) {
        bool on = s[i] != 0;
        if (on && (i == 0 || s[i - 1] == 0)) tones.push_back({i, i});
        if (on) tones.back().second = i;
    }
    return tones;
}

struct WakeCase {
    const char* name;
    uint64_t everyCounts;  // the audio thread wakes this often ...
    double stallFromMs, stallToMs;  // ... except in this span
};

void PrintTo(const WakeCase& c, std::ostream* os) {
    *os << c.name;
}

class RewrittenStream : public ::testing::TestWithParam<WakeCase> {};

std::vector<float> played(const WakeCase& c, Stream& s) {
    const std::vector<StampedGate> gates = keyed();
    size_t next = 0;
    for (uint64_t now = kStart; now < at(1000); now += c.everyCounts)
        if (now < at(c.stallFromMs) || now >= at(c.stallToMs)) wake(s, now, gates, next);
    return {s.sounded.begin(), s.sounded.begin() + kTotal};
}

TEST_P(RewrittenStream, SoundsAsIfEveryEdgeHadBeenKnownAhead) {
    Stream s;
    std::vector<float> heard = played(GetParam(), s);
    EXPECT_EQ(s.changedSounding, 0u);
    EXPECT_GE(s.rewrites, keyed().size() - 1);  // the blip's edges may share one
    EXPECT_EQ(heard, knownAhead(keyed()));
    // Each tone starts at the sample its stamp and the delay give (at phase 0: silent),
    // and sounds from the next.
    std::vector<std::pair<size_t, size_t>> tones = tonesOf(heard, kTotal);
    ASSERT_EQ(tones.size(), keyed().size() / 2);
    for (size_t m = 0; m < tones.size(); ++m)
        EXPECT_EQ(tones[m].first, (keyed()[2 * m].at + kDelay - kStart) / kPerFrame + 1) << m;
}

INSTANTIATE_TEST_SUITE_P(
    Wakes, RewrittenStream,
    ::testing::Values(WakeCase{"everyMillisecond", kPerMs, 0, 0},
                      WakeCase{"unevenly", 3 * kPerMs + 7 * kPerFrame + 3, 0, 0},
                      // Late for the dah's key-down, but before its sample sounds.
                      WakeCase{"stalledWithinTheDelay", kPerMs, 135.5, 141}),
    [](const ::testing::TestParamInfo<WakeCase>& info) { return info.param.name; });

// The audio thread stalls across a key-down and past the sample it should have sounded
// at: that mark and the ones after it sound whole, later, and the delay comes back in the
// long silence; nothing that may have sounded is changed.
TEST(RewrittenStreamLate, AMarkWhoseSampleHasSoundedIsPutOffWhole) {
    Stream s;
    const WakeCase stalled{"stalled", kPerMs, 135.5, 160};
    std::vector<float> heard = played(stalled, s);
    EXPECT_EQ(s.changedSounding, 0u);
    std::vector<std::pair<size_t, size_t>> tones = tonesOf(heard, kTotal),
                                           ideal = tonesOf(knownAhead(keyed()), kTotal);
    ASSERT_EQ(tones.size(), ideal.size());
    for (size_t m = 0; m < tones.size(); ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(tones[m].second - tones[m].first, ideal[m].second - ideal[m].first);
        const bool putOff = m >= 1 && m <= 3;
        if (!putOff) {
            EXPECT_EQ(tones[m].first, ideal[m].first);
            continue;
        }
        // The first frame still to be replaced at the wake, within a block.
        const size_t wokeAt = (at(160) + kGuard - kStart) / kPerFrame;
        EXPECT_GE(tones[m].first - ideal[m].first, wokeAt - ideal[1].first);
        EXPECT_LE(tones[m].first - ideal[m].first, wokeAt - ideal[1].first + 64);
    }
}

} // namespace

namespace {

// Written far ahead, the stream is looked at a few dozen times a second; a device clock
// a thousandth fast (as the private server's null sink ran against this machine's clock)
// must still be followed closely, whatever the jitter of the server's account, or the
// tones drift off their marks until a jump starts the clock again.
TEST(SoundingClockFewLooks, FollowsADeviceClockAThousandthOff) {
    const double perMs = kCountsPerSecond / 1000;
    const double devicePerFrame = kPerFrame * (1 - 0.001);
    SoundingClock clock(kRate, kCountsPerSecond, 3 * perMs);
    uint64_t written = 0;
    double worstMs = 0, worstStepMs = 0, lastError = 0;
    size_t look = 0;
    for (uint64_t now = kStart; now < at(20000); now += 37 * kPerMs, ++look) {
        const double truth = kStart + static_cast<double>(written) * devicePerFrame;
        const double jitterMs = (look % 7) * 0.1 - 0.3;
        uint64_t playsAt = clock.next(now, truth - static_cast<double>(now) + jitterMs * perMs);
        const double error = static_cast<double>(playsAt) - truth;
        if (now > at(3000)) {
            worstMs = std::max(worstMs, std::fabs(error) / perMs);
            // Between an edge and the next, a mark apart: the length of the mark.
            worstStepMs = std::max(worstStepMs, std::fabs(error - lastError) / perMs);
        }
        lastError = error;
        const uint64_t upTo =
            static_cast<uint64_t>((static_cast<double>(now - kStart) + 150 * perMs) / devicePerFrame);
        clock.wrote(upTo - written);
        written = upTo;
    }
    EXPECT_LT(worstMs, 0.75);
    EXPECT_LT(worstStepMs, 0.05);
}

// A stream that stalled (a sink waking from its sleep) sounds 40 ms later from then on:
// at a few looks a second the clock still starts again within a fifth of a second.
TEST(SoundingClockFewLooks, StartsAgainSoonAfterAJump) {
    const double perMs = kCountsPerSecond / 1000;
    SoundingClock clock(kRate, kCountsPerSecond, 3 * perMs);
    uint64_t written = 0;
    double caughtUpMs = -1;
    for (uint64_t now = kStart; now < at(3000); now += 37 * kPerMs) {
        const double stall = now >= at(2000) ? 40 * perMs : 0;
        const double truth = kStart + static_cast<double>(written * kPerFrame) + stall;
        uint64_t playsAt = clock.next(now, truth - static_cast<double>(now));
        if (stall && caughtUpMs < 0 && std::fabs(static_cast<double>(playsAt) - truth) < perMs)
            caughtUpMs = static_cast<double>(now - at(2000)) / perMs;
        const uint64_t upTo = (now - kStart + 150 * kPerMs) / kPerFrame;
        clock.wrote(upTo - written);
        written = upTo;
    }
    EXPECT_GE(caughtUpMs, 0);
    EXPECT_LT(caughtUpMs, 200);
}

} // namespace
