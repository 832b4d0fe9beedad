// Reading a tone back from its samples, for the tests and benchmarks that hear the
// sidetone: where it sounds (its level against half the peak) and at what pitch (rising
// zero crossings). Samples are float or 16-bit, mono, times in seconds from the first.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tone {

struct Sound {
    double from, to; // seconds
};

// Raw 16-bit mono samples, as a recorder writes them.
inline std::vector<int16_t> readRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// Where the tone sounds: the stretches whose level (root mean square over steps of `stepS`)
// stands above half the peak. One still sounding when the samples end is left out. A
// dropout shorter than `bridgeS` (a sound server that missed a few milliseconds) is
// bridged.
template <typename Sample>
std::vector<Sound> soundings(const std::vector<Sample>& s, double rate, double stepS,
                             double bridgeS = 0) {
    const size_t step = std::max<size_t>(1, static_cast<size_t>(std::lround(rate * stepS)));
    std::vector<double> level;
    for (size_t i = 0; i + step <= s.size(); i += step) {
        double sum = 0;
        for (size_t j = i; j < i + step; ++j)
            sum += double(s[j]) * double(s[j]);
        level.push_back(std::sqrt(sum / double(step)));
    }
    double peak = 0;
    for (double l : level)
        peak = std::max(peak, l);
    std::vector<Sound> sounds;
    bool on = false;
    for (size_t i = 0; i < level.size(); ++i) {
        double at = double(i * step) / rate;
        bool loud = level[i] > peak / 2;
        if (loud && !on) sounds.push_back({at, at});
        if (!loud && on) sounds.back().to = at;
        on = loud;
    }
    if (on) sounds.pop_back();
    std::vector<Sound> bridged;
    for (const Sound& m : sounds) {
        if (!bridged.empty() && m.from - bridged.back().to < bridgeS)
            bridged.back().to = m.to;
        else
            bridged.push_back(m);
    }
    return bridged;
}

// Frequency from the rising zero crossings between two times, interpolated within a
// sample: cycles counted over the time they take. A cycle more than a tenth away from the
// median length is a glitch of the sound path (a few samples lost, heard as a click), not
// pitch, and is left out: counted, a server that drops half a millisecond in 150 ms would
// move the pitch by a third of one per cent. 0 where fewer than two cross.
template <typename Sample>
double pitch(const std::vector<Sample>& s, double rate, double fromS, double toS) {
    size_t from = static_cast<size_t>(fromS * rate), to = static_cast<size_t>(toS * rate);
    to = std::min(to, s.size());
    std::vector<double> cycles;
    double last = -1;
    for (size_t i = from + 1; i < to; ++i) {
        double before = s[i - 1], now = s[i];
        if (before < 0 && now >= 0) {
            double at = double(i - 1) + before / (before - now);
            if (last >= 0) cycles.push_back(at - last);
            last = at;
        }
    }
    if (cycles.empty()) return 0;
    std::vector<double> sorted = cycles;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    double count = 0, span = 0;
    for (double c : cycles)
        if (std::fabs(c - median) <= median / 10) {
            count += 1;
            span += c;
        }
    return count * rate / span;
}

} // namespace tone
