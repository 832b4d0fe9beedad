#include "platform/linux/linux.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {
// One cycle of the sine, read between its points by a straight line: at 4096 points the
// error is some 3e-7 of full level, below a float sample's own, for a fraction of what
// std::sin costs a sample (the audio thread renders every sample of every cycle).
constexpr size_t kSinePoints = 4096;
const std::array<float, kSinePoints + 1> kSine = [] {
    std::array<float, kSinePoints + 1> t{};
    for (size_t i = 0; i <= kSinePoints; ++i)
        t[i] = static_cast<float>(std::sin(2 * M_PI * static_cast<double>(i) / kSinePoints));
    return t;
}();
} // namespace

ToneSynth::ToneSynth(double sampleRate, double edgeMs, float amplitude)
    : sampleRate_(sampleRate),
      edgeSamples_(std::max<size_t>(1, static_cast<size_t>(sampleRate * edgeMs / 1000.0))),
      amplitude_(amplitude), edge_(edgeSamples_ + 1) {
    for (size_t i = 0; i <= edgeSamples_; ++i)
        edge_[i] = static_cast<float>(0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) /
                                                           static_cast<double>(edgeSamples_)));
}

void ToneSynth::gate(bool on, double hz) {
    // A new pitch while the tone is silent starts from phase 0, so each mark begins alike.
    if (silent()) phase_ = 0;
    on_ = on;
    if (hz > 0) step_ = hz / sampleRate_;
}

void ToneSynth::render(float* out, size_t frames) {
    // Silent, the state stands still: while sending the key is up for half the buffers.
    if (silent()) {
        std::fill(out, out + frames, 0.0f);
        return;
    }
    for (size_t i = 0; i < frames; ++i) {
        if (on_ && ramp_ < edgeSamples_) ++ramp_;
        if (!on_ && ramp_ > 0) --ramp_;
        if (ramp_ == 0) {
            out[i] = 0.0f;
            continue;
        }
        const double at = phase_ * kSinePoints;
        const size_t point = static_cast<size_t>(at);
        // In double: rounded to a float, a part just short of 1 would give an exact 0 in
        // mid-tone, where only silence is 0.
        const double part = at - static_cast<double>(point);
        const double sine = kSine[point] + part * (kSine[point + 1] - kSine[point]);
        out[i] = amplitude_ * edge_[ramp_] * static_cast<float>(sine);
        phase_ += step_;
        if (phase_ >= 1.0) phase_ -= 1.0;
    }
}

std::vector<float> renderGates(const std::vector<ToneGate>& gates, double sampleRate,
                               double seconds) {
    size_t total = static_cast<size_t>(seconds * sampleRate);
    std::vector<float> out(total, 0.0f);
    ToneSynth synth(sampleRate);
    size_t done = 0;
    for (const ToneGate& g : gates) {
        size_t at = std::min(total, static_cast<size_t>(std::max(0.0, g.at * sampleRate)));
        if (at > done) {
            synth.render(out.data() + done, at - done);
            done = at;
        }
        synth.gate(g.on, g.hz);
    }
    synth.render(out.data() + done, total - done);
    return out;
}

uint64_t SoundingClock::next(uint64_t now, double aheadCounts) {
    double estimate = static_cast<double>(now) + aheadCounts -
                      static_cast<double>(written_) * countsPerFrame_;
    // A server that takes its samples a quantum at a time reports a sawtooth of several
    // milliseconds: only a jump that lasts is a new start.
    offside_ = started_ && std::fabs(estimate - origin_) > jump_ ? offside_ + 1 : 0;
    if (offside_ == 1) offsideSince_ = now;
    bool jumped = offside_ > kJumpLooks ||
                  (offside_ >= kJumpFewLooks && now - offsideSince_ >= jumpLasts_);
    if (!started_ || jumped) {
        origin_ = estimate;
        started_ = true;
        looks_ = 1;
        offside_ = 0;
    } else if (looks_ < kSettleLooks) {
        // At first the mean of the looks so far, then a slow follower of the device's clock.
        ++looks_;
        origin_ += (estimate - origin_) / static_cast<double>(looks_);
    } else {
        double since = static_cast<double>(now - std::min(now, lastLook_));
        double gain = std::min(kGain, since / followCounts_), maxStep = kMaxDrift * since;
        origin_ += std::clamp((estimate - origin_) * gain, -maxStep, maxStep);
    }
    lastLook_ = now;
    return static_cast<uint64_t>(origin_ + static_cast<double>(written_) * countsPerFrame_);
}

namespace {
// A kept state every 1/750 s (64 frames at 48 kHz), for as long as a buffer of the sound
// server's could hold and more.
constexpr double kBlocksPerSecond = 750;
constexpr size_t kKeptStates = 4096;
} // namespace

RewritablePlayer::RewritablePlayer(double sampleRate, double countsPerSecond,
                                   uint64_t delayCounts)
    : player_(sampleRate, countsPerSecond, delayCounts),
      countsPerFrame_(countsPerSecond / sampleRate),
      block_(std::max<size_t>(1, static_cast<size_t>(sampleRate / kBlocksPerSecond))),
      kept_(kKeptStates) {}

void RewritablePlayer::keep(uint64_t frame) {
    // Several edges at one frame: the state after the last of them holds.
    if (count_ && kept_[(first_ + count_ - 1) % kept_.size()].frame == frame) {
        kept_[(first_ + count_ - 1) % kept_.size()].state = player_.state();
        return;
    }
    if (count_ == kept_.size()) {
        first_ = (first_ + 1) % kept_.size();
        --count_;
    }
    kept_[(first_ + count_) % kept_.size()] = Kept{frame, player_.state()};
    ++count_;
}

double RewritablePlayer::frameAt(uint64_t at, uint64_t endPlaysAt) const {
    return static_cast<double>(written_) -
           (static_cast<double>(endPlaysAt) - static_cast<double>(at)) / countsPerFrame_;
}

size_t RewritablePlayer::rewind(uint64_t edgeAt, uint64_t endPlaysAt, uint64_t earliestAt) {
    double edge = frameAt(edgeAt + player_.delay() + player_.lag(), endPlaysAt);
    if (edge >= static_cast<double>(written_)) return 0;
    // Every edge rendered so far lies before the frame gone back to, so none is lost.
    double earliest = std::max({frameAt(earliestAt, endPlaysAt), static_cast<double>(floor_),
                                static_cast<double>(lastEdge_)});
    size_t chosen = count_;
    for (size_t i = 0; i < count_; ++i) {
        const Kept& k = kept_[(first_ + i) % kept_.size()];
        if (static_cast<double>(k.frame) < earliest) continue;
        if (chosen == count_ || static_cast<double>(k.frame) <= edge)
            chosen = i;
        else
            break;
    }
    if (chosen == count_) return 0;
    const Kept& k = kept_[(first_ + chosen) % kept_.size()];
    if (k.frame >= written_) return 0;
    player_.restore(k.state);
    size_t back = static_cast<size_t>(written_ - k.frame);
    written_ = k.frame;
    count_ = chosen;  // render() keeps this frame's state again first
    return back;
}
