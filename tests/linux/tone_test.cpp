// The sidetone's samples for a keyed pattern: pitch from the timer divisor, sound that
// starts and stops with the key, and edges soft enough not to click.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/linux/linux.h"
#include "tone_detect.h"

namespace {

constexpr double kTimerHz = 1193182.0;

struct Mark {
    double onMs, offMs;
};

struct ToneCase {
    int divisor;
    double sampleRate;
};

// "A" at 20 wpm as the system keys it: 58 ms down, 58 up, 174 down.
const std::vector<Mark> kLetterA = {{10, 68}, {126, 300}};

std::vector<ToneGate> gatesOf(const std::vector<Mark>& marks, double hz) {
    std::vector<ToneGate> gates;
    for (const Mark& m : marks) {
        gates.push_back({m.onMs / 1000, true, hz});
        gates.push_back({m.offMs / 1000, false, hz});
    }
    return gates;
}

double msOf(size_t sample, double rate) {
    return sample * 1000.0 / rate;
}

void PrintTo(const ToneCase& c, std::ostream* os) {
    *os << "divisor " << c.divisor << " at " << c.sampleRate << " Hz";
}

class KeyedTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(KeyedTone, SoundsAtTheDivisorsPitchWithTheKeyAndSoftEdges) {
    const ToneCase c = GetParam();
    const double hz = kTimerHz / c.divisor;
    std::vector<float> s = renderGates(gatesOf(kLetterA, hz), c.sampleRate, 0.4);

    EXPECT_NEAR(tone::pitch(s, c.sampleRate, 0.140, 0.290), hz, 0.05);

    // Each mark sounds from its key-down to at most one edge time after its key-up, and
    // reaches full level within the edge time.
    float peak = 0;
    for (float v : s)
        peak = std::max(peak, std::fabs(v));
    for (const Mark& m : kLetterA) {
        size_t firstSound = 0, lastSound = 0, firstFull = 0;
        for (size_t i = static_cast<size_t>((m.onMs - 5) * c.sampleRate / 1000);
             i < static_cast<size_t>((m.offMs + 20) * c.sampleRate / 1000); ++i) {
            if (s[i] != 0 && !firstSound) firstSound = i;
            if (std::fabs(s[i]) > 0.95f * peak && !firstFull) firstFull = i;
            if (s[i] != 0) lastSound = i;
        }
        EXPECT_NEAR(msOf(firstSound, c.sampleRate), m.onMs, 0.1);
        EXPECT_LT(msOf(firstFull, c.sampleRate), m.onMs + 4 + 1000 / hz);
        EXPECT_GE(msOf(lastSound, c.sampleRate), m.offMs + 3);
        EXPECT_LE(msOf(lastSound, c.sampleRate), m.offMs + 4.1);
    }
    // At full level the tone is the sine itself, its phase 0 at the key-down, to within
    // what a float sample holds.
    const Mark& held = kLetterA[1];
    const size_t start = static_cast<size_t>(held.onMs / 1000 * c.sampleRate);
    double worst = 0;
    for (size_t i = start + static_cast<size_t>(0.005 * c.sampleRate);
         i < static_cast<size_t>(held.offMs / 1000 * c.sampleRate); ++i)
        worst = std::max(worst, std::fabs(s[i] - 0.4 * std::sin(2 * M_PI * hz *
                                                                 static_cast<double>(i - start) /
                                                                 c.sampleRate)));
    EXPECT_LT(worst, 1e-6);
    for (double silentMs : {5.0, 100.0, 320.0})
        EXPECT_EQ(s[static_cast<size_t>(silentMs * c.sampleRate / 1000)], 0.0f) << silentMs;

    // No sample steps further than the steady sine itself does: a hard gate would.
    double steadyStep = 2 * M_PI * hz * peak / c.sampleRate;
    float largest = 0;
    for (size_t i = 1; i < s.size(); ++i)
        largest = std::max(largest, std::fabs(s[i] - s[i - 1]));
    EXPECT_LE(largest, steadyStep * 1.02);
}

// 800 Hz is divisor 1487 (about 802 Hz); the pitch keys' range reaches both ends.
INSTANTIATE_TEST_SUITE_P(Pitches, KeyedTone,
                         ::testing::Values(ToneCase{1487, 48000}, ToneCase{1487, 44100},
                                           ToneCase{2975, 48000}, ToneCase{595, 48000},
                                           ToneCase{119, 48000}),
                         [](const ::testing::TestParamInfo<ToneCase>& info) {
                             return "divisor" + std::to_string(info.param.divisor) + "at" +
                                    std::to_string(static_cast<int>(info.param.sampleRate));
                         });

// The audio callback renders in small buffers with edges placed inside them: the result
// must not depend on where the buffers happen to break.
TEST(ToneSynth, BufferBoundariesDoNotChangeTheTone) {
    const double rate = 48000, hz = kTimerHz / 1487;
    std::vector<float> whole = renderGates(gatesOf(kLetterA, hz), rate, 0.4);
    ToneSynth synth(rate);
    std::vector<float> pieces(whole.size());
    std::vector<ToneGate> gates = gatesOf(kLetterA, hz);
    size_t next = 0;
    for (size_t start = 0; start < pieces.size(); start += 128) {
        size_t end = std::min(pieces.size(), start + 128), done = start;
        while (next < gates.size() && static_cast<size_t>(gates[next].at * rate) < end) {
            size_t at = static_cast<size_t>(gates[next].at * rate);
            synth.render(pieces.data() + done, at - done);
            done = at;
            synth.gate(gates[next].on, gates[next].hz);
            ++next;
        }
        synth.render(pieces.data() + done, end - done);
    }
    EXPECT_EQ(pieces, whole);
}

} // namespace
