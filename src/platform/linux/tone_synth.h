// The sidetone as samples: a sine whose level follows the key through raised-cosine edges,
// so that keying makes no clicks. Pure: it knows nothing of devices or clocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ToneSynth {
  public:
    explicit ToneSynth(double sampleRate, double edgeMs = 4.0, float amplitude = 0.4f);
    // From the next sample on, the tone rises to (or falls from) full level at `hz`.
    void gate(bool on, double hz);
    void render(float* out, size_t frames);
    bool silent() const { return !on_ && ramp_ == 0; }

  private:
    double sampleRate_;
    size_t edgeSamples_;
    float amplitude_;
    bool on_ = false;
    size_t ramp_ = 0;         // 0 silent .. edgeSamples_ full level
    double phase_ = 0;        // in cycles, 0..1
    double step_ = 0;         // cycles per sample
    std::vector<float> edge_; // the raised-cosine level at each ramp position
};

// A key edge for the tone, `at` seconds from the start of a rendering.
struct ToneGate {
    double at;
    bool on;
    double hz;
};

// The tone of a timeline of gates, `seconds` long, as mono samples.
std::vector<float> renderGates(const std::vector<ToneGate>& gates, double sampleRate,
                               double seconds);

// A key edge stamped on the fine clock, as the keying thread hands it to the audio.
struct StampedGate {
    uint64_t at;
    bool on;
    double hz;
};

// Plays stamped edges a fixed delay behind the clock, each at its own sample. A stream
// that has rested wakes only after the first edges have come, so after `resume` the
// edges play from the first pending one on, later by the time the stream took to wake
// but each as long as it was keyed. Catching up shortens the silence it happens in by
// that lag, so it waits for a silence many times longer than the lag.
class GatePlayer {
  public:
    GatePlayer(double sampleRate, double countsPerSecond, uint64_t delayCounts)
        : synth_(sampleRate), samplesPerCount_(sampleRate / countsPerSecond), delay_(delayCounts) {}
    void resume() { resumed_ = true; }
    void gate(bool on, double hz) { synth_.gate(on, hz); }
    // One buffer of `frames` samples that starts when the clock reads `now`. `peek()`
    // gives the next pending edge or nullptr, `take()` removes it.
    template <typename Peek, typename Take>
    void render(float* out, size_t frames, uint64_t now, Peek peek, Take take) {
        const StampedGate* g = peek();
        if (resumed_ && g && now > g->at) lag_ = now - g->at;
        resumed_ = false;
        if (!g && synth_.silent() && now - lastAt_ >= kCatchUpFactor * lag_) lag_ = 0;
        uint64_t first = now - delay_ - lag_;
        size_t done = 0;
        for (; g; g = peek()) {
            size_t at =
                g->at <= first ? 0 : static_cast<size_t>((g->at - first) * samplesPerCount_);
            if (at >= frames) break;
            if (at > done) {
                synth_.render(out + done, at - done);
                done = at;
            }
            synth_.gate(g->on, g->hz);
            lastAt_ = g->at;
            take();
        }
        synth_.render(out + done, frames - done);
    }
    uint64_t lag() const { return lag_; }

  private:
    static constexpr uint64_t kCatchUpFactor = 8;
    ToneSynth synth_;
    double samplesPerCount_;
    uint64_t delay_;
    uint64_t lag_ = 0;
    uint64_t lastAt_ = 0;
    bool resumed_ = false;
};
