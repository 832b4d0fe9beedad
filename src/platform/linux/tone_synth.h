// The sidetone as samples: a sine whose level follows the key through raised-cosine edges,
// so that keying makes no clicks. Pure: it knows nothing of devices or clocks.
#pragma once

#include <cstddef>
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
