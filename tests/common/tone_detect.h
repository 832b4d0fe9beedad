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
// sample; 0 where fewer than two cross.
template <typename Sample>
double pitch(const std::vector<Sample>& s, double rate, double fromS, double toS) {
    size_t from = static_cast<size_t>(fromS * rate), to = static_cast<size_t>(toS * rate);
    to = std::min(to, s.size());
    double first = -1, last = -1;
    int cycles = -1;
    for (size_t i = from + 1; i < to; ++i) {
        double before = s[i - 1], now = s[i];
        if (before < 0 && now >= 0) {
            double at = double(i - 1) + before / (before - now);
            if (first < 0) first = at;
            last = at;
            ++cycles;
        }
    }
    return cycles > 0 ? cycles * rate / (last - first) : 0;
}

} // namespace tone
